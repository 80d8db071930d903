import { afterEach, describe, expect, it, vi } from 'vitest'
import { EARLY_KEY } from './earlyAnswers'
import { createHttpTransport } from './httpTransport'

afterEach(() => vi.unstubAllGlobals())

// A /events answer that sends `chunks` (however the network cut them) and ends.
function eventStreamAnswer(chunks: string[]): Response {
  const bytes = new TextEncoder()
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const c of chunks) controller.enqueue(bytes.encode(c))
      controller.close()
    },
  })
  return new Response(body, { headers: { 'Content-Type': 'text/event-stream' } })
}

describe('http transport events', () => {
  it('delivers every event of the stream in order, however it is cut, and opens it again when it ends', async () => {
    const line = (id: number, text: string) =>
      'data: ' + JSON.stringify({ event: 'console-output', payload: { id, line: text, stderr: false } }) + '\n'
    const exit = 'data: ' + JSON.stringify({ event: 'console-exit', payload: { id: 1, code: 0 } }) + '\n'
    const stream = ': connected\n\n' + line(1, 'a') + line(1, 'b\nstill b') + 'data: not json\n' + '\n: ping\n\n' + exit + '\n'
    const cut = [stream.slice(0, 20), stream.slice(20, 75), stream.slice(75, 76), stream.slice(76)]
    const fetches: string[] = []
    vi.stubGlobal('fetch', (url: string) => {
      fetches.push(url)
      return fetches.length === 1 ? Promise.resolve(eventStreamAnswer(cut)) : new Promise(() => {})
    })
    const transport = createHttpTransport()
    const got: unknown[] = []
    transport.listen('console-output', (p) => got.push(p))
    transport.listen('console-exit', (p) => got.push(['exit', p]))
    await vi.waitFor(() => expect(got).toHaveLength(3))
    expect(got).toEqual([
      { id: 1, line: 'a', stderr: false },
      { id: 1, line: 'b\nstill b', stderr: false },
      ['exit', { id: 1, code: 0 }],
    ])
    expect(fetches).toEqual(['/events'])
    await vi.waitFor(() => expect(fetches).toEqual(['/events', '/events']), { timeout: 3000 })
  })

  it('hands console lines that arrive gathered to the handlers one by one, in order with other events', async () => {
    const msg = (event: string, payload: unknown) => 'data: ' + JSON.stringify({ event, payload }) + '\n'
    const stream =
      msg('console-output', { id: 4, stderr: false, lines: ['a', '', 'ü'] }) +
      msg('console-output', { id: 4, line: 'single', stderr: true }) +
      msg('console-exit', { id: 4, code: 1 }) +
      msg('console-output', { id: 5, stderr: true, lines: ['late'] }) +
      '\n'
    vi.stubGlobal('fetch', vi.fn().mockResolvedValueOnce(eventStreamAnswer([stream])).mockReturnValue(new Promise(() => {})))
    const transport = createHttpTransport()
    const got: unknown[] = []
    transport.listen('console-output', (p) => got.push(p))
    transport.listen('console-exit', (p) => got.push(['exit', p]))
    await vi.waitFor(() => expect(got).toHaveLength(6))
    expect(got).toEqual([
      { id: 4, line: 'a', stderr: false },
      { id: 4, line: '', stderr: false },
      { id: 4, line: 'ü', stderr: false },
      { id: 4, line: 'single', stderr: true },
      ['exit', { id: 4, code: 1 }],
      { id: 5, line: 'late', stderr: true },
    ])
  })
})

describe('http transport answers asked for before the page loaded', () => {
  const answer = (result: unknown) => Promise.resolve(new Response(JSON.stringify({ ok: true, result })))
  afterEach(() => {
    delete (globalThis as Record<string, unknown>)[EARLY_KEY]
  })

  it('takes each over once, only for the same arguments, and asks again after', async () => {
    ;(globalThis as Record<string, unknown>)[EARLY_KEY] = {
      get_note_list: { body: '{}', response: answer(['early']) },
      list_dir: { body: '{"path":null}', response: answer(['root']) },
      get_vault_root: { body: '{}', response: Promise.resolve(new Response('{"ok":false,"error":"尚未打开知识库"}')) },
    }
    const fetched: string[] = []
    vi.stubGlobal('fetch', (url: string) => {
      fetched.push(url)
      return answer(['fresh'])
    })
    const transport = createHttpTransport()
    expect(await transport.invoke('get_note_list', {})).toEqual(['early'])
    expect(await transport.invoke('get_note_list', {})).toEqual(['fresh'])
    // Other arguments than the early request's: asked for, and the early one is dropped.
    expect(await transport.invoke('list_dir', { path: 'sub' })).toEqual(['fresh'])
    expect(await transport.invoke('list_dir', { path: null })).toEqual(['fresh'])
    // A failure answered early is the command's failure.
    await expect(transport.invoke('get_vault_root', {})).rejects.toBe('尚未打开知识库')
    expect(fetched).toEqual(['/ipc/get_note_list', '/ipc/list_dir', '/ipc/list_dir'])
  })
})
