// The serve-mode event stream: a GET of /events read chunk by chunk. The next
// chunk is read only once the last one has been handled, so a busy page slows
// the server (and a command printing into the console) down instead of
// events piling up in the page. Handling is cut into short slices between
// which the browser draws; the slice clock runs across chunks, because the
// browser may hand over megabytes at once or many chunks back to back, and
// each chunk is decoded a piece at a time. A stream that ends or fails is
// opened again.
export interface EventStreamOptions {
  url: string
  /** The text of each `data:` line, in order. */
  onData: (data: string) => void
  sliceMs?: number
  retryMs?: number
}

const SLICE_MS = 4
const RETRY_MS = 1000
// How many lines are handled between looks at the clock.
const LINES_PER_CHECK = 64
// Bytes decoded at a time: a piece is decoded and split within a slice.
const PIECE_BYTES = 32 * 1024
// A read that waited this long let the browser run other tasks meanwhile,
// so what follows starts a new slice.
const IDLE_MS = 2

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// Between slices the browser must get to draw: a chain of timer tasks can
// hold a frame back for 100 ms and more, so a visible page waits for the
// next frame. A hidden page draws nothing (and gets no frames); a frame that
// does not come within FRAME_WAIT_MS ends the wait anyway, so the stream
// never stalls and the server never gives up on the tab.
const FRAME_WAIT_MS = 50

function yieldToPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || typeof document === 'undefined' || document.hidden) {
    return pause(0)
  }
  return new Promise<void>((resolve) => {
    let settled = false
    const finish = () => {
      if (settled) return
      settled = true
      clearTimeout(fallback)
      resolve()
    }
    const fallback = setTimeout(finish, FRAME_WAIT_MS)
    requestAnimationFrame(() => setTimeout(finish, 0))
  })
}

/**
 * Splits decoded text into lines and hands on the `data:` ones. Text comes
 * in pieces cut anywhere; a line longer than a piece is gathered in parts
 * and joined once, so a long line costs no more than its length.
 */
export class LineSplitter {
  private parts: string[] = []

  constructor(private readonly onData: (data: string) => void) {}

  /**
   * Handles the lines `piece` completes and keeps the rest for the next
   * piece. Every `every` lines it asks `check`, and stops once that says so:
   * the answer is how much of `piece` was taken (all of it unless stopped).
   */
  push(piece: string, check?: () => boolean, every = LINES_PER_CHECK): number {
    let start = 0
    let end = piece.indexOf('\n')
    if (end < 0) {
      if (piece) this.parts.push(piece)
      return piece.length
    }
    if (this.parts.length) {
      this.parts.push(piece.slice(0, end))
      const line = this.parts.join('')
      this.parts = []
      this.line(line, 0, line.length)
    } else {
      this.line(piece, 0, end)
    }
    start = end + 1
    let count = 1
    while ((end = piece.indexOf('\n', start)) >= 0) {
      this.line(piece, start, end)
      start = end + 1
      if (++count % every === 0 && check?.()) break
    }
    if (end < 0 && start < piece.length) {
      this.parts.push(piece.slice(start))
      return piece.length
    }
    return start
  }

  private line(text: string, start: number, end: number): void {
    if (text.startsWith('data:', start)) {
      const from = text.charCodeAt(start + 5) === 32 ? start + 6 : start + 5
      this.onData(text.slice(from, end))
    }
  }
}

export function readEventStream(options: EventStreamOptions): { stop(): void } {
  const sliceMs = options.sliceMs ?? SLICE_MS
  const retryMs = options.retryMs ?? RETRY_MS
  let stopped = false
  let controller: AbortController | null = null
  let sliceStart = performance.now()
  const overBudget = () => performance.now() - sliceStart > sliceMs

  async function nextSlice(): Promise<void> {
    await yieldToPaint()
    sliceStart = performance.now()
  }

  async function handle(splitter: LineSplitter, text: string): Promise<void> {
    let from = 0
    while (from < text.length) {
      from += splitter.push(from ? text.slice(from) : text, overBudget)
      if (overBudget()) {
        await nextSlice()
        if (stopped) return
      }
    }
  }

  async function readOnce(): Promise<void> {
    controller = new AbortController()
    const response = await fetch(options.url, {
      credentials: 'same-origin',
      headers: { Accept: 'text/event-stream' },
      signal: controller.signal,
    })
    if (!response.ok || !response.body) return
    const reader = response.body.getReader()
    const decoder = new TextDecoder()
    const splitter = new LineSplitter(options.onData)
    while (!stopped) {
      const asked = performance.now()
      const { value, done } = await reader.read()
      if (done) return
      if (performance.now() - asked > IDLE_MS) sliceStart = performance.now()
      for (let at = 0; at < value.length && !stopped; at += PIECE_BYTES) {
        await handle(splitter, decoder.decode(value.subarray(at, at + PIECE_BYTES), { stream: true }))
      }
    }
  }

  void (async () => {
    while (!stopped) {
      try {
        await readOnce()
      } catch {
        // Gone (server restarted, network): opened again below.
      }
      if (!stopped) await pause(retryMs)
    }
  })()

  return {
    stop() {
      stopped = true
      controller?.abort()
    },
  }
}
