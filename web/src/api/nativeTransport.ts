// Desktop window: each command is posted as JSON text {id, cmd, args} to the
// window's script message handler "ondrix"; the window answers by calling
// `window.__ondrix.reply(id, ok, resultOrErrorText)` and delivers events by
// calling `window.__ondrix.event(name, payload)`.
import { createEventHandlers } from './eventHandlers'
import type { EventHandler, Transport } from './transport'

/** What the window calls into; installed on `window.__ondrix`. */
export interface NativeBridge {
  reply(id: number, ok: boolean, value: unknown): void
  event(name: string, payload: unknown): void
  /** The page's own transport, for the window's diagnostics and tests. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: EventHandler): () => void
}

type Post = (text: string) => void

interface NativeHost {
  webkit?: { messageHandlers?: { ondrix?: { postMessage(text: string): unknown } } }
  __ondrix?: NativeBridge
}

function windowPost(host: NativeHost): Post {
  return (text) => {
    const handler = host.webkit?.messageHandlers?.ondrix
    if (!handler) throw 'native channel unavailable'
    handler.postMessage(text)
  }
}

function rejectionText(error: unknown): string {
  if (typeof error === 'string') return error
  return error instanceof Error ? error.message : String(error)
}

/**
 * The window's transport. `post` sends one request text (WebKit's message
 * handler by default); `host` is where the bridge is installed.
 */
export function createNativeTransport(
  host: NativeHost = globalThis as unknown as NativeHost,
  post: Post = windowPost(host),
): Transport {
  const pending = new Map<number, { resolve(v: unknown): void; reject(e: string): void }>()
  const handlers = createEventHandlers()
  let nextId = 1

  const transport: Transport = {
    invoke(cmd, args) {
      const id = nextId++
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject })
        try {
          post(JSON.stringify({ id, cmd, args: args ?? {} }))
        } catch (error) {
          pending.delete(id)
          reject(rejectionText(error))
        }
      })
    },

    listen: (event, handler) => handlers.add(event, handler),
  }

  host.__ondrix = {
    reply(id, ok, value) {
      const waiter = pending.get(id)
      if (!waiter) return
      pending.delete(id)
      if (ok) waiter.resolve(value)
      else waiter.reject(typeof value === 'string' ? value : String(value))
    },
    event: (name, payload) => handlers.deliver(name, payload),
    invoke: (cmd, args = {}) => transport.invoke(cmd, args),
    listen: (event, handler) => transport.listen(event, handler),
  }
  return transport
}
