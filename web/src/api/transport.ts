// The one place that decides how the page talks to the back end.
// Everything else goes through `invoke` and `listen` below.
import { createHttpTransport } from './httpTransport'
import { createNativeTransport } from './nativeTransport'
import { isNativeWindow } from './windowShell'

export type EventHandler = (payload: unknown) => void

export interface Transport {
  /** Runs a back-end command; rejects with the back end's error text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>
  /** Subscribes to a back-end event; returns the unsubscribe function. */
  listen(event: string, handler: EventHandler): () => void
}

let current: Transport | null = null

function selectTransport(): Transport {
  // The desktop window has its native channel; the browser page served by
  // `ondrix serve` uses HTTP.
  return isNativeWindow() ? createNativeTransport() : createHttpTransport()
}

export function getTransport(): Transport {
  if (!current) current = selectTransport()
  return current
}

/** Replaces the transport (tests); null goes back to the automatic choice. */
export function setTransport(transport: Transport | null): void {
  current = transport
}

export function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return getTransport().invoke(cmd, args)
}

export function listen(event: string, handler: EventHandler): () => void {
  return getTransport().listen(event, handler)
}
