// The agent conversation's streamed replies; the agent loop builds on this.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { onAgentDelta, onAgentDone, onAgentError, type Unsubscribe } from '../api/events'

export const useAgentStore = defineStore('agent', () => {
  /** Text received so far per stream id. */
  const streams = ref<Record<number, string>>({})
  const errors = ref<Record<number, string>>({})
  const finished = ref<Record<number, boolean>>({})
  let subscriptions: Unsubscribe[] = []

  function bindEvents(): void {
    if (subscriptions.length) return
    subscriptions = [
      onAgentDelta((payload) => {
        const p = (payload ?? {}) as { id?: number; text?: string }
        const id = Number(p.id ?? 0)
        streams.value = { ...streams.value, [id]: (streams.value[id] ?? '') + String(p.text ?? '') }
      }),
      onAgentDone((payload) => {
        const p = (payload ?? {}) as { id?: number; text?: string }
        const id = Number(p.id ?? 0)
        streams.value = { ...streams.value, [id]: String(p.text ?? streams.value[id] ?? '') }
        finished.value = { ...finished.value, [id]: true }
      }),
      onAgentError((payload) => {
        const p = (payload ?? {}) as { id?: number; error?: string }
        const id = Number(p.id ?? 0)
        errors.value = { ...errors.value, [id]: String(p.error ?? '') }
        finished.value = { ...finished.value, [id]: true }
      }),
    ]
  }

  return { streams, errors, finished, bindEvents }
})
