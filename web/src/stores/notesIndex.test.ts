import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { NoteRecord } from '../api/types'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { noteListOf } from '../test/noteList'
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

describe('the whole index behind the lean list', () => {
  const lean = (path: string) => ({ path, title: path.replace(/\.md$/, ''), aliases: [], tags: [], mtime: 0 })
  /** A reply that waits until the test releases it. */
  function held<T>(): { answer: Promise<T>; release: (value: T) => void } {
    let release!: (value: T) => void
    const answer = new Promise<T>((resolve) => (release = resolve))
    return { answer, release }
  }

  it('loads whole records once, when first asked, for every caller at once', async () => {
    const store = useNotesIndexStore()
    store.setNotes([lean('a.md')], false)
    expect(store.complete).toBe(false)
    fake.reply('get_all_notes', [note('a.md', { links: [{ target: 'b' }] })])

    await Promise.all([store.loadFull(), store.loadFull()])
    await store.loadFull()
    expect(fake.callsOf('get_all_notes')).toHaveLength(1)
    expect(store.complete).toBe(true)
    expect(store.byPath.get('a.md')?.links).toEqual([{ target: 'b' }])
  })

  it('applies again the watcher batches that arrive while the records are on their way', async () => {
    const store = useNotesIndexStore()
    store.setNotes([lean('a.md'), lean('b.md')], false)
    const reply = held<NoteRecord[]>()
    fake.reply('get_all_notes', () => reply.answer)
    const loading = store.loadFull()
    await store.applyVaultChanged({ updated: [note('c.md', { size: 3 })], removed: ['a.md'] })
    // An answer written before that batch.
    reply.release([note('a.md'), note('b.md', { size: 2 })])
    await loading
    expect(store.notes.map((n) => [n.path, n.size])).toEqual([['b.md', 2], ['c.md', 3]])
    expect(store.complete).toBe(true)
  })

  it('drops records asked for before the list was replaced, and tries again after a failure', async () => {
    const store = useNotesIndexStore()
    store.setNotes([lean('a.md')], false)
    const reply = held<NoteRecord[]>()
    fake.reply('get_all_notes', () => reply.answer)
    const loading = store.loadFull()
    store.clear()
    reply.release([note('a.md')])
    await loading
    expect([store.notes, store.complete]).toEqual([[], false])

    store.setNotes([lean('x.md')], false)
    fake.fail('get_all_notes', '尚未打开知识库')
    await expect(store.loadFull()).rejects.toBe('尚未打开知识库')
    expect([store.notes.map((n) => n.path), store.complete]).toEqual([['x.md'], false])
    fake.reply('get_all_notes', [note('x.md')])
    await store.loadFull()
    expect(store.complete).toBe(true)
  })

  it('reads the list again in the form it holds', async () => {
    const store = useNotesIndexStore()
    fake.reply('get_note_list', noteListOf('a.md', 'b.md')).reply('get_all_notes', [note('a.md')])
    store.setNotes([], false)
    await store.reload()
    expect([store.notes.length, store.complete]).toEqual([2, false])
    await store.loadFull()
    await store.reload()
    expect(fake.callsOf('get_note_list')).toHaveLength(1)
    expect(fake.callsOf('get_all_notes')).toHaveLength(2)
    expect([store.notes.length, store.complete]).toEqual([1, true])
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
