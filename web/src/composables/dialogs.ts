// Page-wide question dialogs: a text prompt (rendered by PromptDialog.vue) and
// a yes/no confirmation (the window's native dialog, or the browser's).
import { reactive } from 'vue'
import { askConfirm, isNativeWindow } from '../api/windowShell'

interface PromptState {
  open: boolean
  title: string
  value: string
  resolve: ((value: string | null) => void) | null
}

export const promptState = reactive<PromptState>({ open: false, title: '', value: '', resolve: null })

/** Asks for a line of text; null when cancelled. */
export function askText(title: string, initial = ''): Promise<string | null> {
  promptState.resolve?.(null)
  return new Promise((resolve) => {
    Object.assign(promptState, { open: true, title, value: initial, resolve })
  })
}

export function answerPrompt(value: string | null): void {
  const resolve = promptState.resolve
  Object.assign(promptState, { open: false, resolve: null })
  resolve?.(value)
}

export async function confirmAction(message: string): Promise<boolean> {
  if (isNativeWindow()) {
    try {
      return Boolean(await askConfirm(message))
    } catch {
      return window.confirm(message)
    }
  }
  return window.confirm(message)
}
