// Output of agent command runs, shown in the console under the main view.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { onConsoleExit, onConsoleOutput, type Unsubscribe } from '../api/events'

export interface ConsoleLine {
  id: number
  text: string
  stderr: boolean
}

const MAX_LINES = 5000

export const useConsoleStore = defineStore('console', () => {
  const lines = ref<ConsoleLine[]>([])
  const exitCodes = ref<Record<number, number>>({})
  let subscriptions: Unsubscribe[] = []

  function bindEvents(): void {
    if (subscriptions.length) return
    subscriptions = [
      onConsoleOutput((payload) => {
        const p = (payload ?? {}) as { id?: number; line?: string; stderr?: boolean }
        lines.value.push({ id: Number(p.id ?? 0), text: String(p.line ?? ''), stderr: Boolean(p.stderr) })
        if (lines.value.length > MAX_LINES) lines.value.splice(0, lines.value.length - MAX_LINES)
      }),
      onConsoleExit((payload) => {
        const p = (payload ?? {}) as { id?: number; code?: number }
        exitCodes.value = { ...exitCodes.value, [Number(p.id ?? 0)]: Number(p.code ?? 0) }
      }),
    ]
  }

  function clear(): void {
    lines.value = []
    exitCodes.value = {}
  }

  return { lines, exitCodes, bindEvents, clear }
})
