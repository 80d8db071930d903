import { CompletionContext } from '@codemirror/autocomplete'
import { EditorState } from '@codemirror/state'
import { EditorView } from '@codemirror/view'
import { describe, expect, it } from 'vitest'
import { closeLink, tagCompletion, wikiCompletion } from './completion'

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
    expect(r.options.map((o) => [o.label, o.detail])).toEqual([
      ['Plan', 'a/Plan.md'],
      ['Roadmap', 'a/Plan.md'],
    ])
    expect(at('see [Pl', wikiCompletion(data))).toBeNull()
  })

  // The text before choosing, with ‸ for the caret, and after it.
  it.each([
    ['see [[Pl‸]] then', 'see [[Plan]]‸ then'],
    ['see [[Pl‸', 'see [[Plan]]‸'],
    ['see [[‸]]', 'see [[Plan]]‸'],
    ['[[Pl‸]]]]', '[[Plan]]‸]]'],
  ])('choosing a note in %j leaves %j', (before, after) => {
    const pos = before.indexOf('‸')
    const doc = before.replace('‸', '')
    const view = new EditorView({ state: EditorState.create({ doc, selection: { anchor: pos } }) })
    const r = wikiCompletion(data)(new CompletionContext(view.state, pos, false))!
    closeLink(view, r.options[0], r.from, pos)
    const head = view.state.selection.main.head
    const text = view.state.doc.toString()
    expect(text.slice(0, head) + '‸' + text.slice(head)).toBe(after)
    view.destroy()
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
