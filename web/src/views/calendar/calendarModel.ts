// The month grid and the per-day activity counts of the calendar.
import type { FileStamp } from '../../api/types'

export type DayGroup = 'notes' | 'jots' | 'canvases' | 'graphs' | 'images'
export const DAY_GROUPS: readonly DayGroup[] = ['notes', 'jots', 'canvases', 'graphs', 'images']

export interface DayCounts {
  notes: number
  jots: number
  canvases: number
  graphs: number
  images: number
  total: number
}

const pad = (n: number) => String(n).padStart(2, '0')

export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

/** The local day of a modification time in whole seconds. */
export function dayOfMtime(seconds: number): string {
  return dayKey(new Date(seconds * 1000))
}

/** 42 local days from the Monday on or before the first of the month (`month` 0-11). */
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1)
  const back = (first.getDay() + 6) % 7
  return Array.from({ length: 42 }, (_, i) => new Date(year, month, 1 - back + i))
}

export function isJot(path: string, dailyFolder: string): boolean {
  const folder = (dailyFolder || 'jots').replace(/\/+$/, '')
  return (
    path.startsWith('jots/') || path.startsWith('daily/') || path.startsWith(`${folder}/`) || path.includes('小计-')
  )
}

/** The group a file belongs to, or null for files the calendar ignores. */
export function groupOf(file: FileStamp, dailyFolder: string): DayGroup | null {
  switch (file.kind) {
    case 'md':
      return isJot(file.path, dailyFolder) ? 'jots' : 'notes'
    case 'canvas':
      return 'canvases'
    case 'graph':
      return 'graphs'
    case 'image':
      return 'images'
    default:
      return null
  }
}

export function emptyCounts(): DayCounts {
  return { notes: 0, jots: 0, canvases: 0, graphs: 0, images: 0, total: 0 }
}

export function countsByDay(files: readonly FileStamp[], dailyFolder: string): Map<string, DayCounts> {
  const days = new Map<string, DayCounts>()
  for (const file of files) {
    const group = groupOf(file, dailyFolder)
    if (!group) continue
    const key = dayOfMtime(file.mtime)
    let counts = days.get(key)
    if (!counts) days.set(key, (counts = emptyCounts()))
    counts[group] += 1
    counts.total += 1
  }
  return days
}

/** That day's files by group, newest first; empty groups are left out. */
export function filesOfDay(files: readonly FileStamp[], day: string, dailyFolder: string): [DayGroup, FileStamp[]][] {
  const groups = new Map<DayGroup, FileStamp[]>()
  for (const file of files) {
    const group = groupOf(file, dailyFolder)
    if (!group || dayOfMtime(file.mtime) !== day) continue
    if (!groups.has(group)) groups.set(group, [])
    groups.get(group)!.push(file)
  }
  return DAY_GROUPS.filter((g) => groups.has(g)).map((g) => [g, groups.get(g)!.sort((a, b) => b.mtime - a.mtime)])
}
