// The event subscriptions of one transport: handlers by event name, each
// subscription with its own unsubscribe, and delivery that survives a
// failing handler (event subscriptions never fail the page).
import type { EventHandler } from './transport'

export interface EventHandlers {
  add(event: string, handler: EventHandler): () => void
  deliver(event: string, payload: unknown): void
}

export function createEventHandlers(): EventHandlers {
  // A new list on every change, so a delivery (many thousand a second while
  // a console floods) walks the list as it was without copying it, and a
  // handler added or removed meanwhile takes effect from the next event.
  const handlers = new Map<string, readonly EventHandler[]>()
  return {
    add(event, handler) {
      // A wrapper per subscription, so each unsubscribe removes only its own.
      const entry: EventHandler = (payload) => handler(payload)
      handlers.set(event, [...(handlers.get(event) ?? []), entry])
      return () => {
        const left = (handlers.get(event) ?? []).filter((h) => h !== entry)
        if (left.length) handlers.set(event, left)
        else handlers.delete(event)
      }
    },
    deliver(event, payload) {
      const list = handlers.get(event)
      if (!list) return
      for (const handler of list) {
        try {
          handler(payload)
        } catch (error) {
          console.error(`handler for "${event}" failed`, error)
        }
      }
    },
  }
}
