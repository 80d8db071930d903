import { afterEach, describe, expect, it, vi } from 'vitest'
import { createHttpTransport } from './httpTransport'

// Stands in for the browser's EventSource: the test hands it messages.
class FakeSource {
  static last: FakeSource | null = null
  onmessage: ((e: MessageEvent) => void) | null = null
  constructor(readonly url: string) {
    FakeSource.last = this
  }
  send(data: string): void {
    this.onmessage?.({ data } as MessageEvent)
  }
}

afterEach(() => vi.unstubAllGlobals())

describe('http transport events', () => {
  it('delivers every event of a message, one per line, in order', () => {
    vi.stubGlobal('EventSource', FakeSource)
    const transport = createHttpTransport()
    const got: unknown[] = []
    transport.listen('console-output', (p) => got.push(p))
    transport.listen('console-exit', (p) => got.push(['exit', p]))
    expect(FakeSource.last?.url).toBe('/events')
    const line = (id: number, text: string) =>
      JSON.stringify({ event: 'console-output', payload: { id, line: text, stderr: false } })
    FakeSource.last!.send(
      [line(1, 'a'), line(1, 'b\nstill b'), 'not json', JSON.stringify({ event: 'other' }), JSON.stringify({ event: 'console-exit', payload: { id: 1, code: 0 } })].join('\n'),
    )
    FakeSource.last!.send(line(2, 'alone'))
    expect(got).toEqual([
      { id: 1, line: 'a', stderr: false },
      { id: 1, line: 'b\nstill b', stderr: false },
      ['exit', { id: 1, code: 0 }],
      { id: 2, line: 'alone', stderr: false },
    ])
  })
})
