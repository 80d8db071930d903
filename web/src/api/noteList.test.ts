import { describe, expect, it } from 'vitest'
import { expandNoteList, titleOfName } from './noteList'

const fields = ['folder', 'name', 'mtime', 'title', 'tags', 'aliases']

describe('expandNoteList', () => {
  it('rebuilds each record: folder joined to the name, tags from the table, titles and empty lists filled in', () => {
    const answer = {
      fields,
      folders: ['', '笔记 🚀/日记', 'a/b'],
      tags: ['proj/a', '标签', '🚀'],
      notes: [
        [0, 'Plan.md', 1700000000, null, [0, 1], ['Roadmap', 'say "hi"']],
        [1, '2024-01-01 会议.md', 5, '会议纪要', [2, 0]],
        [2, 'v1.2.notes.md', 0],
        [2, '.hidden', 7, null, [], ['x']],
        [0, 'back\\slash.md', 9],
      ],
    }
    expect(expandNoteList(answer)).toEqual([
      { path: 'Plan.md', title: 'Plan', aliases: ['Roadmap', 'say "hi"'], tags: ['proj/a', '标签'], mtime: 1700000000 },
      { path: '笔记 🚀/日记/2024-01-01 会议.md', title: '会议纪要', aliases: [], tags: ['🚀', 'proj/a'], mtime: 5 },
      { path: 'a/b/v1.2.notes.md', title: 'v1.2.notes', aliases: [], tags: [], mtime: 0 },
      { path: 'a/b/.hidden', title: '.hidden', aliases: ['x'], tags: [], mtime: 7 },
      { path: 'back\\slash.md', title: 'back\\slash', aliases: [], tags: [], mtime: 9 },
    ])
  })

  it('gives every record lists of its own, so changing one changes no other', () => {
    const [a, b] = expandNoteList({ fields, folders: [''], tags: ['t'], notes: [[0, 'a.md', 1, null, [0]], [0, 'b.md', 1, null, [0]]] })
    a.tags.push('more')
    a.aliases.push('more')
    expect(b).toMatchObject({ tags: ['t'], aliases: [] })
  })

  it('reads the items where the fields say they are', () => {
    const answer = { fields: ['name', 'folder', 'tags', 'mtime'], folders: ['', 'd'], tags: ['x'], notes: [['n.md', 1, [0], 3]] }
    expect(expandNoteList(answer)).toEqual([{ path: 'd/n.md', title: 'n', aliases: [], tags: ['x'], mtime: 3 }])
  })

  it.each([
    ['the empty answer without a vault', []],
    ['no answer', null],
    ['an answer without rows', { fields }],
    ['an empty vault', { fields, folders: [], tags: [], notes: [] }],
  ])('is no notes for %s', (_, answer) => {
    expect(expandNoteList(answer)).toEqual([])
  })
})

describe('titleOfName', () => {
  it.each([
    ['a.md', 'a'],
    ['a.b.md', 'a.b'],
    ['.md', '.md'],
    ['README', 'README'],
    ['名字 😀.markdown', '名字 😀'],
  ])('%s is titled %s', (name, title) => {
    expect(titleOfName(name, `x/${name}`)).toBe(title)
  })
})
