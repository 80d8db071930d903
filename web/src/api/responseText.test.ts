import { describe, expect, it } from 'vitest'
import { responseText } from './responseText'

/** A response whose body arrives in the given byte pieces. */
function pieced(pieces: Uint8Array[]): Response {
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(piece)
      controller.close()
    },
  })
  return new Response(stream)
}

function cut(bytes: Uint8Array, at: number[]): Uint8Array[] {
  const out: Uint8Array[] = []
  let from = 0
  for (const to of [...at, bytes.length]) {
    out.push(bytes.slice(from, to))
    from = to
  }
  return out
}

describe('responseText', () => {
  const text = '{"ok":true,"result":[{"title":"设计 Straße 🚀"}]}'
  const bytes = new TextEncoder().encode(text)
  const emoji = bytes.indexOf(0xf0)
  const cjk = new TextEncoder().encode(text.slice(0, text.indexOf('设'))).length

  it.each([
    ['one piece', []],
    ['a piece per byte', Array.from({ length: bytes.length - 1 }, (_, i) => i + 1)],
    ['a CJK character split after its first byte', [cjk + 1]],
    ['an emoji split in the middle', [emoji + 2]],
    ['empty pieces between', [5, 5, 5, emoji + 1, emoji + 1]],
  ])('decodes %s', async (_, at) => {
    const got = await responseText(pieced(cut(bytes, at)))
    expect(got).toBe(text)
    expect(JSON.parse(got).result[0].title).toBe('设计 Straße 🚀')
  })

  it('reads an empty body and a body-less answer', async () => {
    expect(await responseText(pieced([]))).toBe('')
    expect(await responseText(new Response(null, { status: 204 }))).toBe('')
  })

  it('replaces a broken sequence at the end instead of failing', async () => {
    const got = await responseText(pieced([bytes.slice(0, emoji + 2)]))
    expect(got.endsWith('\uFFFD')).toBe(true)
  })
})
