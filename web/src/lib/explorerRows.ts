// The rows the file explorer shows: a depth-first walk of the cached
// listings through the expanded folders, with the root's hidden entries left out.
import type { DirItem } from '../api/types'
import { trimSlashes } from './paths'

export interface Row {
  item: DirItem
  depth: number
}

const HIDDEN_ROOT_FOLDERS = new Set(['daily', 'jots', '.ondrix'])

/** Build output and tool folders, shown dimmed. */
export const DIMMED_FOLDERS = new Set([
  'target', 'build', 'dist', 'out', 'node_modules', 'vendor', '.gradle', '.cache',
  'cmake-build-debug', 'cmake-build-release', '__pycache__',
])

export function dailyFolder(setting: string | null | undefined): string {
  return trimSlashes(setting) || 'jots'
}

export function hiddenAtRoot(item: DirItem, dailyDir: string): boolean {
  if (item.kind === 'graph') return true
  return item.is_dir && (item.name === dailyDir || HIDDEN_ROOT_FOLDERS.has(item.name))
}

export function isDimmed(item: DirItem): boolean {
  return item.is_dir && DIMMED_FOLDERS.has(item.name)
}

export function visibleRows(
  cache: Record<string, DirItem[]>,
  expanded: Record<string, boolean>,
  dailySetting: string | null | undefined,
): Row[] {
  const daily = dailyFolder(dailySetting)
  const rows: Row[] = []
  const walk = (folder: string, depth: number) => {
    for (const item of cache[folder] ?? []) {
      if (depth === 0 && hiddenAtRoot(item, daily)) continue
      rows.push({ item, depth })
      if (item.is_dir && expanded[item.path]) walk(item.path, depth + 1)
    }
  }
  walk('', 0)
  return rows
}
