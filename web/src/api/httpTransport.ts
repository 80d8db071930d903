// Serve mode: commands are POSTed to /ipc/NAME on the page's own origin and
// events arrive over one shared stream of /events, an event per `data:` line.
// Console output arrives gathered, the consecutive lines of one run and
// stream as one event with `lines`; handlers still get an event per line.
import { takeEarlyAnswer } from './earlyAnswers'
import { createEventHandlers } from './eventHandlers'
import { readEventStream } from './eventStream'
import { responseText } from './responseText'
import type { Transport } from './transport'

interface IpcAnswer {
  ok: boolean
  result?: unknown
  error?: unknown
}

// Characters, not bytes: kept well under the browser's 64 KiB for any text.
const KEEPALIVE_LIMIT = 20_000

function isAnswer(value: unknown): value is IpcAnswer {
  return typeof value === 'object' && value !== null && typeof (value as IpcAnswer).ok === 'boolean'
}

function rejectionText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

function consoleLines(payload: unknown): unknown[] | null {
  const lines = (payload as { lines?: unknown } | null)?.lines
  return Array.isArray(lines) ? lines : null
}

export function createHttpTransport(): Transport {
  const handlers = createEventHandlers()
  let streaming = false

  function dispatchLine(raw: string): void {
    let message: { event?: unknown; payload?: unknown }
    try {
      message = JSON.parse(raw)
    } catch {
      return
    }
    if (typeof message?.event !== 'string') return
    const lines = message.event === 'console-output' ? consoleLines(message.payload) : null
    if (!lines) return handlers.deliver(message.event, message.payload)
    const { id, stderr } = message.payload as { id: unknown; stderr: unknown }
    for (const line of lines) handlers.deliver('console-output', { id, line, stderr })
  }

  function ensureSource(): void {
    if (streaming) return
    streaming = true
    readEventStream({ url: '/events', onData: dispatchLine })
  }

  return {
    async invoke(cmd, args) {
      let response: Response
      try {
        const body = JSON.stringify(args ?? {})
        const early = takeEarlyAnswer(cmd, body)
        response = early ? await early : await fetch(`/ipc/${encodeURIComponent(cmd)}`, {
          method: 'POST',
          credentials: 'same-origin',
          headers: { 'Content-Type': 'application/json' },
          body,
          // Outlives the page (a save sent as the tab closes); the browser allows it for small bodies only.
          keepalive: body.length < KEEPALIVE_LIMIT,
        })
      } catch (error) {
        throw rejectionText(error)
      }
      let body: unknown
      try {
        body = JSON.parse(await responseText(response))
      } catch {
        throw `HTTP ${response.status}`
      }
      if (!isAnswer(body)) throw `HTTP ${response.status}`
      if (body.ok) return body.result
      throw typeof body.error === 'string' ? body.error : String(body.error)
    },

    listen(event, handler) {
      ensureSource()
      return handlers.add(event, handler)
    },
  }
}
