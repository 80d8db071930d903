// Busy flag and error line for a component's actions: the message of a
// rejected command appears where the user acted.
import { ref } from 'vue'
import { errorText } from '../api/errors'

export function useAction() {
  const busy = ref(false)
  const error = ref('')

  async function run<T>(action: () => Promise<T>): Promise<T | undefined> {
    if (busy.value) return undefined
    busy.value = true
    error.value = ''
    try {
      return await action()
    } catch (e) {
      error.value = errorText(e)
      return undefined
    } finally {
      busy.value = false
    }
  }

  return { busy, error, run }
}
