import { afterEach, describe, expect, it, vi } from 'vitest'
import { LineSplitter, readEventStream } from './eventStream'

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const STREAM = ': connected\n\ndata: {"a":1}\ndata:{"b":"ü €"}\n\n: ping\n\ndata: ' + 'x'.repeat(5000) + '\ndata: \n'
const EXPECTED = ['{"a":1}', '{"b":"ü €"}', 'x'.repeat(5000), '']

describe('LineSplitter', () => {
  it.each([
    ['whole', [STREAM]],
    ['a character at a time', [...STREAM]],
    ['cut inside "data:" and at line feeds', STREAM.split(/(?<=dat|\n)/)],
    ['a long line in many pieces', STREAM.match(/[^]{1,7}/g) as string[]],
  ])('hands on the data lines in order however the text is cut (%s)', (_, pieces) => {
    const got: string[] = []
    const splitter = new LineSplitter((d) => got.push(d))
    for (const piece of pieces) expect(splitter.push(piece)).toBe(piece.length)
    expect(got).toEqual(EXPECTED)
  })

  it('stops when the check says so and takes up the rest where it stopped', () => {
    const text = Array.from({ length: 10 }, (_, i) => `data: ${i}\n`).join('') + 'data: 1'
    const got: string[] = []
    const splitter = new LineSplitter((d) => got.push(d))
    const taken = splitter.push(text, () => got.length >= 4, 2)
    expect(got).toEqual(['0', '1', '2', '3'])
    expect(text.slice(0, taken)).toBe('data: 0\ndata: 1\ndata: 2\ndata: 3\n')
    splitter.push(text.slice(taken))
    splitter.push('0\n')
    expect(got).toEqual(['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10'])
  })
})

// A /events answer that sends `chunks` of bytes and ends.
function answer(chunks: Uint8Array[]): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const c of chunks) controller.enqueue(c)
      controller.close()
    },
  })
  return new Response(body, { headers: { 'Content-Type': 'text/event-stream' } })
}

describe('readEventStream', () => {
  it('decodes characters cut between chunks and reads a chunk larger than a piece', async () => {
    const many = Array.from({ length: 20_000 }, (_, i) => `data: line ${i} é\n`).join('')
    const bytes = new TextEncoder().encode('data: 汉字\n' + many)
    const chunks = [bytes.subarray(0, 7), bytes.subarray(7, 8), bytes.subarray(8)]
    vi.stubGlobal('fetch', vi.fn().mockResolvedValueOnce(answer(chunks)).mockReturnValue(new Promise(() => {})))
    const got: string[] = []
    const stream = readEventStream({ url: '/events', onData: (d) => got.push(d) })
    await vi.waitFor(() => expect(got).toHaveLength(20_001), { timeout: 5000 })
    stream.stop()
    expect(got[0]).toBe('汉字')
    expect(got[1]).toBe('line 0 é')
    expect(got.at(-1)).toBe('line 19999 é')
  })

  it('lets the browser draw once a slice is used up, counting across chunks', async () => {
    // One line per chunk, each taking 3 ms of a stopped clock: without a
    // clock that runs across chunks every chunk would start a fresh slice.
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    const log: string[] = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
      log.push('frame')
      return setTimeout(() => cb(now), 0)
    })
    const chunks = Array.from({ length: 30 }, (_, i) => new TextEncoder().encode(`data: ${i}\n`))
    vi.stubGlobal('fetch', vi.fn().mockResolvedValueOnce(answer(chunks)).mockReturnValue(new Promise(() => {})))
    const stream = readEventStream({
      url: '/events',
      sliceMs: 8,
      onData: (d) => {
        log.push(d)
        now += 3
      },
    })
    await vi.waitFor(() => expect(log).toContain('29'))
    stream.stop()
    const runs = log.join(' ').split('frame').map((run) => run.trim().split(' ').filter(Boolean).length)
    expect(Math.max(...runs)).toBe(3)
    expect(runs.reduce((a, b) => a + b, 0)).toBe(30)
  })
})
