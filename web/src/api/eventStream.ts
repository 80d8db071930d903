// The serve-mode event stream: a GET of /events read chunk by chunk. The next
// chunk is read only once the last one has been handled, so a busy page slows
// the server (and a command printing into the console) down instead of
// events piling up in the page; handling is cut into short slices between
// which the browser draws. A stream that ends or fails is opened again.
export interface EventStreamOptions {
  url: string
  /** The text of each `data:` line, in order. */
  onData: (data: string) => void
  sliceMs?: number
  retryMs?: number
}

const SLICE_MS = 8
const RETRY_MS = 1000
// How many lines are handled between looks at the clock.
const LINES_PER_CHECK = 64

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

export function readEventStream(options: EventStreamOptions): { stop(): void } {
  const sliceMs = options.sliceMs ?? SLICE_MS
  const retryMs = options.retryMs ?? RETRY_MS
  let stopped = false
  let controller: AbortController | null = null

  async function handle(lines: string[]): Promise<void> {
    let sliceStart = performance.now()
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i]
      if (line.startsWith('data: ')) options.onData(line.slice(6))
      else if (line.startsWith('data:')) options.onData(line.slice(5))
      if (i % LINES_PER_CHECK === LINES_PER_CHECK - 1 && performance.now() - sliceStart > sliceMs) {
        await yieldToPaint()
        if (stopped) return
        sliceStart = performance.now()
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
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader()
    let rest = ''
    while (!stopped) {
      const { value, done } = await reader.read()
      if (done) return
      const text = rest + value
      const end = text.lastIndexOf('\n')
      if (end < 0) {
        rest = text
        continue
      }
      rest = text.slice(end + 1)
      await handle(text.slice(0, end).split('\n'))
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
