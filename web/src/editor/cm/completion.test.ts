import { CompletionContext } from '@codemirror/autocomplete'
import { EditorState } from '@codemirror/state'
import { describe, expect, it } from 'vitest'
import { tagCompletion, wikiCompletion } from './completion'

const data = {
  notes: () => [
    { label: 'Plan', path: 'a/Plan.md' },
    { label: 'Roadmap', path: 'a/Plan.md' },
  ],
  tags: () => [{ tag: 'project', count: 3 }],
  countText: (n: number) => `${n} notes`,
}

function at(doc: string, source: ReturnType<typeof wikiCompletion>) {
  const state = EditorState.create({ doc })
  return source(new CompletionContext(state, doc.length, false))
}

describe('completion', () => {
  it('offers notes right after "[[" and closes the link', () => {
    const r = at('see [[Pl', wikiCompletion(data))!
    expect(r.from).toBe(6)
    expect(r.options.map((o) => [o.label, o.detail, o.apply])).toEqual([
      ['Plan', 'a/Plan.md', 'Plan]]'],
      ['Roadmap', 'a/Plan.md', 'Roadmap]]'],
    ])
    expect(at('see [Pl', wikiCompletion(data))).toBeNull()
  })

  it('offers tags with counts after a hash and tag characters', () => {
    const r = at('text #pro', tagCompletion(data))!
    expect(r.from).toBe(6)
    expect(r.options[0]).toMatchObject({ label: 'project', detail: '3 notes' })
    expect(at('#p', tagCompletion(data))).not.toBeNull()
    expect(at('a#pro', tagCompletion(data))).toBeNull()
    expect(at('# ', tagCompletion(data))).toBeNull()
  })
})
