import { describe, expect, it } from 'vitest'
import type { DirItem } from '../api/types'
import { isDimmed, visibleRows } from './explorerRows'

const dir = (path: string): DirItem => ({ name: path.split('/').pop()!, path, is_dir: true, kind: 'dir' })
const file = (path: string, kind = 'md'): DirItem => ({ name: path.split('/').pop()!, path, is_dir: false, kind })

const cache: Record<string, DirItem[]> = {
  '': [dir('.ondrix'), dir('daily'), dir('jots'), dir('journal'), dir('src'), dir('target'), file('map.graph', 'graph'), file('a.md')],
  src: [dir('src/daily'), file('src/x.graph', 'graph')],
  journal: [file('journal/d.md')],
}

describe('explorer rows', () => {
  it('hides the daily folders, .ondrix and graph files at the root only, and walks expanded folders', () => {
    const rows = visibleRows(cache, { src: true, journal: false }, '/journal/')
    expect(rows.map((r) => `${r.depth}:${r.item.path}`)).toEqual([
      '0:src', '1:src/daily', '1:src/x.graph', '0:target', '0:a.md',
    ])
  })

  it('falls back to "jots" when the daily setting is empty', () => {
    const rows = visibleRows(cache, {}, '')
    expect(rows.map((r) => r.item.path)).toEqual(['journal', 'src', 'target', 'a.md'])
  })

  it('dims build and tool folders, never files', () => {
    expect([dir('target'), dir('node_modules'), dir('src'), file('dist')].map(isDimmed)).toEqual([true, true, false, false])
  })
})
