// Jots: short notes kept under "jots/" and the daily folders.
import type { NoteEntry } from '../api/types'
import { trimSlashes } from './paths'

export const JOTS_FOLDER = 'jots'

function pad(n: number): string {
  return String(n).padStart(2, '0')
}

/** Name of a new jot: its creation time, to the second. */
export function jotName(now: Date): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())} ${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}`
}

/** Notes under "jots/", "daily/" or the daily folder setting, newest first. */
export function jotsOf<T extends NoteEntry>(notes: T[], dailyDir: string | null | undefined): T[] {
  const prefixes = new Set(['jots/', 'daily/'])
  const daily = trimSlashes(dailyDir)
  if (daily) prefixes.add(`${daily}/`)
  const list = notes.filter((n) => [...prefixes].some((p) => n.path.startsWith(p)))
  return list.sort((a, b) => (b.mtime ?? 0) - (a.mtime ?? 0) || (a.path < b.path ? -1 : 1))
}
