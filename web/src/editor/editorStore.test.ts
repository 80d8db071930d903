import { createHash } from 'node:crypto'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../api/transport'
import { useEditorStore } from '../stores/editor'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { sessionKey } from './session'
import { wordCount } from './wordCount'

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex')

let fake: FakeTransport
let disk: Record<string, string>

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  disk = { 'a.md': 'alpha', 'b.md': 'beta', 'c.md': 'gamma', 'd.md': 'delta' }
  fake = installFakeTransport()
    .reply('read_text_file', ({ path }) => {
      if (!(String(path) in disk)) throw '读取失败：No such file'
      return disk[String(path)]
    })
    // Like the back end: a write with an expected version is refused when the disk holds another.
    .reply('write_text_file', ({ path, content, expectedHash }) => {
      const onDisk = disk[String(path)]
      if (expectedHash != null && (onDisk === undefined || sha256(onDisk) !== expectedHash))
        throw '写入失败：文件已在磁盘上被修改，未覆盖'
      disk[String(path)] = String(content)
    })
})

afterEach(() => {
  vi.useRealTimers()
  setTransport(null)
})

async function openAll(...paths: string[]) {
  const ed = useEditorStore()
  for (const p of paths) await ed.openNote(p)
  return ed
}

describe('tabs', () => {
  it('opens once, activates, and raises the open token', async () => {
    const ed = await openAll('a.md', 'b.md', 'a.md')
    expect(ed.tabs).toEqual(['a.md', 'b.md'])
    expect(ed.activePath).toBe('a.md')
    expect(ed.content).toBe('alpha')
    expect(ed.openToken).toBe(3)
    expect(fake.callsOf('read_text_file')).toHaveLength(2)
  })

  it('propagates a read failure and opens nothing', async () => {
    const ed = useEditorStore()
    await expect(ed.openNote('missing.md')).rejects.toBe('读取失败：No such file')
    expect(ed.tabs).toEqual([])
  })

  it('closing a modified tab writes it first; the next tab takes its place', async () => {
    const ed = await openAll('a.md', 'b.md', 'c.md')
    ed.activateTab('b.md')
    ed.setContent('beta edited')
    await ed.closeTab('b.md')
    expect(disk['b.md']).toBe('beta edited')
    expect(ed.tabs).toEqual(['a.md', 'c.md'])
    expect(ed.activePath).toBe('c.md')
    await ed.closeTab('c.md')
    expect(ed.activePath).toBe('a.md')
  })

  it('closing ignores a write failure', async () => {
    const ed = await openAll('a.md')
    ed.setContent('changed')
    fake.fail('write_text_file', '写入失败：disk full')
    await ed.closeTab()
    expect(ed.tabs).toEqual([])
    expect(ed.activePath).toBe('')
  })

  it('close others, right and all', async () => {
    const ed = await openAll('a.md', 'b.md', 'c.md', 'd.md')
    await ed.closeRight('b.md')
    expect(ed.tabs).toEqual(['a.md', 'b.md'])
    expect(ed.activePath).toBe('b.md')
    await ed.closeOthers('a.md')
    expect(ed.tabs).toEqual(['a.md'])
    expect(ed.activePath).toBe('a.md')
    await ed.closeAll()
    expect(ed.tabs).toEqual([])
  })

  it('cycles with wrap-around and ignores a single tab', async () => {
    const ed = await openAll('a.md')
    ed.cycleTab(1)
    expect(ed.activePath).toBe('a.md')
    await ed.openNote('b.md')
    await ed.openNote('c.md')
    ed.cycleTab(1)
    expect(ed.activePath).toBe('a.md')
    ed.cycleTab(-1)
    expect(ed.activePath).toBe('c.md')
  })

  it('follows renames of files and folders and removals', async () => {
    disk['x/n.md'] = 'n'
    const ed = await openAll('a.md', 'x/n.md')
    ed.setContent('n2')
    ed.renamePath('x', 'y')
    expect(ed.tabs).toEqual(['a.md', 'y/n.md'])
    expect(ed.activePath).toBe('y/n.md')
    expect(ed.isDirty).toBe(true)
    ed.renameSelf('y/m.md')
    expect(ed.activePath).toBe('y/m.md')
    ed.removePath('y')
    expect(ed.tabs).toEqual(['a.md'])
    expect(ed.activePath).toBe('a.md')
  })
})

describe('changes on disk', () => {
  it('re-reads unmodified open documents and leaves modified ones alone', async () => {
    const ed = await openAll('a.md', 'b.md')
    ed.setContent('b edited')
    disk['a.md'] = 'alpha from elsewhere'
    disk['b.md'] = 'beta from elsewhere'
    await ed.refreshFromDisk(['a.md', 'b.md', 'not-open.md'])
    expect(ed.docs['a.md']).toMatchObject({ content: 'alpha from elsewhere', savedContent: 'alpha from elsewhere', conflict: null })
    expect(ed.docs['a.md'].version).toBe(sha256('alpha from elsewhere'))
    // Unsaved edits are kept, and the outside text waits beside them.
    expect(ed.docs['b.md']).toMatchObject({ content: 'b edited', conflict: 'beta from elsewhere' })
    expect(fake.callsOf('read_text_file').map((c) => c.args.path)).toEqual(['a.md', 'b.md', 'a.md', 'b.md'])
  })
})

describe('saving', () => {
  it('writes 400 ms after the last change, once', async () => {
    vi.useFakeTimers()
    const ed = await openAll('a.md')
    ed.setContent('a1')
    await vi.advanceTimersByTimeAsync(300)
    ed.setContent('a2')
    await vi.advanceTimersByTimeAsync(399)
    expect(fake.callsOf('write_text_file')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    await vi.waitFor(() => expect(ed.isDirty).toBe(false))
    expect(fake.callsOf('write_text_file')).toEqual([{ cmd: 'write_text_file', args: { path: 'a.md', content: 'a2', expectedHash: sha256('alpha') } }])
    expect(ed.saving).toBe(false)
  })

  it('still writes a document the user switched away from', async () => {
    vi.useFakeTimers()
    const ed = await openAll('a.md', 'b.md')
    ed.activateTab('a.md')
    ed.setContent('a1')
    ed.activateTab('b.md')
    await vi.advanceTimersByTimeAsync(400)
    await vi.waitFor(() => expect(disk['a.md']).toBe('a1'))
  })

  it('keeps the document modified after a failed write', async () => {
    const ed = await openAll('a.md')
    ed.setContent('a1')
    fake.fail('write_text_file', '写入失败：x')
    await expect(ed.save()).rejects.toBe('写入失败：x')
    expect(ed.isDirty).toBe(true)
    expect(ed.tabDirty('a.md')).toBe(true)
  })
})

describe('layout memory', () => {
  it('saves tabs and mode per vault and restores at most 12 tabs', async () => {
    for (let i = 0; i < 14; i++) disk[`n${i}.md`] = `note ${i}`
    const ed = useEditorStore()
    await ed.restoreSession('/v')
    for (let i = 0; i < 14; i++) await ed.openNote(`n${i}.md`)
    ed.activateTab('n3.md')
    ed.setMode('preview')
    const saved = JSON.parse(localStorage.getItem(sessionKey('/v'))!)
    expect(saved).toMatchObject({ active: 'n3.md', mode: 'preview' })
    expect(saved.tabs).toHaveLength(14)

    delete disk['n1.md']
    ed.reset()
    expect(ed.tabs).toEqual([])
    await ed.restoreSession('/v')
    expect(ed.tabs).toHaveLength(11)
    expect(ed.tabs).not.toContain('n1.md')
    expect(ed.tabs).not.toContain('n12.md')
    expect(ed.activePath).toBe('n3.md')
    expect(ed.mode).toBe('preview')
  })

  it('makes the last reopened tab active when the saved one is gone', async () => {
    localStorage.setItem(sessionKey('/v'), JSON.stringify({ tabs: ['a.md', 'b.md', 'gone.md'], active: 'gone.md', mode: 'source' }))
    const ed = useEditorStore()
    await ed.restoreSession('/v')
    expect(ed.tabs).toEqual(['a.md', 'b.md'])
    expect(ed.activePath).toBe('b.md')
    expect(ed.mode).toBe('source')
  })

  it('survives an unreadable record', async () => {
    localStorage.setItem(sessionKey('/v'), '{not json')
    const ed = useEditorStore()
    await ed.restoreSession('/v')
    expect(ed.tabs).toEqual([])
    expect(ed.mode).toBe('split')
  })

  it('cycles the mode source → split → preview', () => {
    const ed = useEditorStore()
    const seen = [ed.mode]
    for (let i = 0; i < 3; i++) {
      ed.cycleMode()
      seen.push(ed.mode)
    }
    expect(seen).toEqual(['split', 'preview', 'source', 'split'])
  })
})

describe('word count', () => {
  it.each([
    ['', 0],
    ['# Title\n\nhello   world', 3],
    ['**bold**-text [[link]]', 3],
    ['中文笔记 mixed English', 6],
    ['㐀字a-b', 4],
    ['> - [x] done!', 2],
  ])('%j has %i words', (text, n) => {
    expect(wordCount(text)).toBe(n)
  })
})

describe('a file changed on disk while edited', () => {
  async function editedThenChangedOutside() {
    vi.useFakeTimers()
    const ed = await openAll('a.md')
    ed.setContent('alpha, mine')
    disk['a.md'] = 'alpha, theirs'
    await vi.advanceTimersByTimeAsync(400)
    await vi.waitFor(() => expect(ed.docs['a.md'].conflict).not.toBeNull())
    return ed
  }

  it('is not overwritten: the save is refused and the tab holds both texts', async () => {
    const ed = await editedThenChangedOutside()
    expect(disk['a.md']).toBe('alpha, theirs')
    expect(ed.docs['a.md']).toMatchObject({ content: 'alpha, mine', conflict: 'alpha, theirs' })
    expect(ed.saveError).toContain('文件已在磁盘上被修改')
    // Later typing does not write over it either.
    ed.setContent('alpha, mine, more')
    await vi.advanceTimersByTimeAsync(400)
    await ed.flushAll()
    expect(disk['a.md']).toBe('alpha, theirs')
    expect(fake.callsOf('write_text_file')).toHaveLength(1)
  })

  it('keep mine writes the edits over the outside text the user saw', async () => {
    const ed = await editedThenChangedOutside()
    await ed.keepMine('a.md')
    expect(disk['a.md']).toBe('alpha, mine')
    expect(ed.docs['a.md']).toMatchObject({ savedContent: 'alpha, mine', conflict: null, version: sha256('alpha, mine') })
    // A third version arriving meanwhile is refused again, not overwritten.
    ed.setContent('alpha, mine 2')
    disk['a.md'] = 'alpha, third'
    await ed.save()
    expect(disk['a.md']).toBe('alpha, third')
    expect(ed.docs['a.md'].conflict).toBe('alpha, third')
  })

  it('take theirs reloads the disk text and drops the edits', async () => {
    const ed = await editedThenChangedOutside()
    await ed.takeTheirs('a.md')
    expect(ed.docs['a.md']).toMatchObject({ content: 'alpha, theirs', savedContent: 'alpha, theirs', conflict: null })
    expect(ed.isDirty).toBe(false)
    ed.setContent('alpha, theirs + mine')
    await vi.advanceTimersByTimeAsync(400)
    await vi.waitFor(() => expect(disk['a.md']).toBe('alpha, theirs + mine'))
  })
})

describe('flushing', () => {
  it('writes every modified document at once, the pending timed save included', async () => {
    vi.useFakeTimers()
    const ed = await openAll('a.md', 'b.md')
    ed.setContent('a1', 'a.md')
    ed.setContent('b1', 'b.md')
    await vi.advanceTimersByTimeAsync(100)
    await ed.flushAll()
    expect([disk['a.md'], disk['b.md']]).toEqual(['a1', 'b1'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(fake.callsOf('write_text_file')).toHaveLength(2)
  })
})
