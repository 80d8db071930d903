import { describe, expect, it } from 'vitest'
import type { DocEntry } from '../api/docsTypes'
import { groupDocs, zipName } from './docsGroups'

function doc(path: string, category: string | null, date_key = '2024-05-01', mtime = 0): DocEntry {
  const name = path.slice(path.lastIndexOf('/') + 1)
  return { path, name, mtime, size: 1, from_ai_dir: false, date_key, category }
}

const entries = [
  doc('README.md', '项目说明', '2024-05-02', 5),
  doc('docs/api.md', '接口文档', '2024-05-01', 3),
  doc('docs/misc.md', null, '', 0),
  doc('notes/a.md', 'Custom', '2024-05-02', 9),
  doc('需求库/login.md', '需求库', '2024-05-01', 4),
]

const shape = (mode: Parameters<typeof groupDocs>[1]) =>
  groupDocs(entries, mode, ['项目说明', '接口文档', '其他', '需求库']).map((g) => [g.label, g.entries.map((e) => e.path)])

describe('docs grouping', () => {
  it('groups by category in the hub order, others by name, uncategorised last', () => {
    expect(shape('smart')).toEqual([
      ['项目说明', ['README.md']],
      ['接口文档', ['docs/api.md']],
      ['需求库', ['需求库/login.md']],
      ['Custom', ['notes/a.md']],
      ['', ['docs/misc.md']],
    ])
  })
  it('groups by folder with the root first', () => {
    expect(shape('dir')).toEqual([
      ['', ['README.md']],
      ['docs', ['docs/api.md', 'docs/misc.md']],
      ['notes', ['notes/a.md']],
      ['需求库', ['需求库/login.md']],
    ])
  })
  it('groups by day, newest first, undated last', () => {
    expect(shape('date')).toEqual([
      ['2024-05-02', ['notes/a.md', 'README.md']],
      ['2024-05-01', ['需求库/login.md', 'docs/api.md']],
      ['', ['docs/misc.md']],
    ])
  })
  it('keeps one flat list, and none for no entries', () => {
    expect(shape('flat')).toEqual([['', entries.map((e) => e.path)]])
    expect(groupDocs([], 'flat', [])).toEqual([])
  })
  it('names zip entries after the file without .md', () => {
    expect(zipName(doc('a/Plan.MD', null))).toBe('Plan')
    expect(zipName(doc('a/x.markdown', null))).toBe('x.markdown')
  })
})
