import { describe, expect, it } from 'vitest'
import { countsByDay, dayKey, filesOfDay, isJot, monthGrid } from './calendarModel'

const at = (day: string, hour = 12) => Math.floor(new Date(`${day}T${String(hour).padStart(2, '0')}:00:00`).getTime() / 1000)

describe('calendar', () => {
  it.each([
    // September 2024 starts on a Sunday: six days earlier, the Monday before.
    [2024, 8, '2024-08-26', '2024-10-06'],
    // July 2024 starts on a Monday.
    [2024, 6, '2024-07-01', '2024-08-11'],
    // February 2021 starts on a Monday and has exactly four weeks.
    [2021, 1, '2021-02-01', '2021-03-14'],
  ])('the grid of %i-%i runs from %s to %s', (year, month, first, last) => {
    const grid = monthGrid(year, month)
    expect(grid).toHaveLength(42)
    expect(dayKey(grid[0])).toBe(first)
    expect(grid[0].getDay()).toBe(1)
    expect(dayKey(grid[41])).toBe(last)
  })

  it.each([
    ['jots/a.md', 'jots', true],
    ['daily/2024-01-01.md', 'x', true],
    ['diary/a.md', 'diary/', true],
    ['notes/小计-周一.md', 'jots', true],
    ['jotsx/a.md', 'jots', false],
    ['notes/a.md', 'jots', false],
  ])('%s counts as a jot with folder %s: %s', (path, folder, jot) => {
    expect(isJot(path, folder)).toBe(jot)
  })

  it('counts by local day and groups one day', () => {
    const files = [
      { path: 'a.md', mtime: at('2024-09-02', 0), kind: 'md' },
      { path: 'jots/b.md', mtime: at('2024-09-02', 23), kind: 'md' },
      { path: 'c.canvas', mtime: at('2024-09-02'), kind: 'canvas' },
      { path: 'graphs/d.graph', mtime: at('2024-09-03'), kind: 'graph' },
      { path: 'e.png', mtime: at('2024-09-02'), kind: 'image' },
      { path: 'f.txt', mtime: at('2024-09-02'), kind: 'other' },
    ]
    const counts = countsByDay(files, 'jots')
    expect(counts.get('2024-09-02')).toEqual({ notes: 1, jots: 1, canvases: 1, graphs: 0, images: 1, total: 4 })
    expect(counts.get('2024-09-03')?.total).toBe(1)
    expect(filesOfDay(files, '2024-09-02', 'jots').map(([g, list]) => [g, list.map((f) => f.path)])).toEqual([
      ['notes', ['a.md']],
      ['jots', ['jots/b.md']],
      ['canvases', ['c.canvas']],
      ['images', ['e.png']],
    ])
  })
})
