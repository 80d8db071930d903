import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { NoteRecord } from '../api/types'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { useNotesIndexStore } from './notesIndex'

function note(path: string, extra: Partial<NoteRecord> = {}): NoteRecord {
  const title = path.split('/').pop()!.replace(/\.md$/, '')
  return { path, title, aliases: [], tags: [], headings: [], links: [], block_ids: [], mtime: 0, size: 0, ...extra }
}

let fake: FakeTransport
beforeEach(() => {
  setActivePinia(createPinia())
  fake = installFakeTransport().reply('get_tags', [{ tag: 'x', count: 1 }])
})
afterEach(() => setTransport(null))

describe('notesIndex', () => {
  it('applies a watcher batch: replaces by path, removes, sorts and refreshes the tags', async () => {
    const store = useNotesIndexStore()
    store.setNotes([note('b.md'), note('a.md', { size: 1 }), note('gone.md')])
    expect(store.notes.map((n) => n.path)).toEqual(['b.md', 'a.md', 'gone.md'])

    await store.applyVaultChanged({
      updated: [note('a.md', { size: 2 }), note('Ä/new.md'), note('0.md')],
      removed: ['gone.md', 'never-there.md'],
      canvas_changed: [],
      graph_changed: [],
      code_changed: [],
    })
    expect(store.notes.map((n) => n.path)).toEqual(['0.md', 'a.md', 'Ä/new.md', 'b.md'])
    expect(store.byPath.get('a.md')?.size).toBe(2)
    expect(store.byPath.has('gone.md')).toBe(false)
    expect(store.tags).toEqual([{ tag: 'x', count: 1 }])
    expect(fake.callsOf('get_tags')).toHaveLength(1)
  })

  it('treats a batch with missing lists as empty and a failing get_tags as no tags', async () => {
    const store = useNotesIndexStore()
    store.setNotes([note('a.md')])
    fake.fail('get_tags', '尚未打开知识库')
    await store.applyVaultChanged({ removed: ['a.md'] })
    expect(store.notes).toEqual([])
    expect(store.tags).toEqual([])
  })

  it('suggests every title and alias with its note path', () => {
    const store = useNotesIndexStore()
    store.setNotes([note('p/Plan.md', { aliases: ['Roadmap', 'Q3'] }), note('Idea.md')])
    expect(store.linkSuggestions).toEqual([
      { label: 'Plan', path: 'p/Plan.md' },
      { label: 'Roadmap', path: 'p/Plan.md' },
      { label: 'Q3', path: 'p/Plan.md' },
      { label: 'Idea', path: 'Idea.md' },
    ])
  })
})

describe('merging a batch into a locale-sorted list', () => {
  it('gives the same order as a full sort', async () => {
    const { mergeChange } = await import('./notesIndex')
    const paths = ['b.md', 'A.md', 'é.md', 'z/1.md', 'a b.md', 'Z.md', '10.md', '9.md']
    const base = mergeChange(paths.map((p) => note(p)), {})
    const change = { updated: [note('c.md'), note('A.md', { size: 9 }), note('ä.md')], removed: ['Z.md', 'c.md'] }
    const fast = mergeChange(base, change, true)
    const full = mergeChange(base, change, false)
    expect(fast.map((n) => n.path)).toEqual(full.map((n) => n.path))
    expect(fast.find((n) => n.path === 'A.md')?.size).toBe(9)
    expect(fast.map((n) => n.path)).not.toContain('c.md')
  })
})
