// The event subscriptions of one transport: handlers by event name, each
// subscription with its own unsubscribe, and delivery that survives a
// failing handler (event subscriptions never fail the page).
import type { EventHandler } from './transport'

export interface EventHandlers {
  add(event: string, handler: EventHandler): () => void
  deliver(event: string, payload: unknown): void
}

export function createEventHandlers(): EventHandlers {
  const handlers = new Map<string, Set<EventHandler>>()
  return {
    add(event, handler) {
      let set = handlers.get(event)
      if (!set) {
        set = new Set()
        handlers.set(event, set)
      }
      // A wrapper per subscription, so each unsubscribe removes only its own.
      const entry: EventHandler = (payload) => handler(payload)
      set.add(entry)
      return () => {
        set.delete(entry)
        if (set.size === 0) handlers.delete(event)
      }
    },
    deliver(event, payload) {
      const set = handlers.get(event)
      if (!set) return
      for (const handler of [...set]) {
        try {
          handler(payload)
        } catch (error) {
          console.error(`handler for "${event}" failed`, error)
        }
      }
    },
  }
}
