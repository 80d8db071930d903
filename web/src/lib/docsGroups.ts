// The docs panel's grouping of `docs_scan` entries: by folder, by category
// ("smart"), one flat list, or by day.
import type { DocEntry } from '../api/docsTypes'

export type DocsGrouping = 'dir' | 'smart' | 'flat' | 'date'
export const GROUPINGS: DocsGrouping[] = ['smart', 'dir', 'date', 'flat']

export interface DocGroup {
  key: string
  /** The group's own text; '' for the vault root, the uncategorised and undated groups. */
  label: string
  entries: DocEntry[]
}

export function isGrouping(value: unknown): value is DocsGrouping {
  return value === 'dir' || value === 'smart' || value === 'flat' || value === 'date'
}

export function folderOf(path: string): string {
  const slash = path.lastIndexOf('/')
  return slash < 0 ? '' : path.slice(0, slash)
}

function collect(entries: DocEntry[], keyOf: (e: DocEntry) => string): Map<string, DocEntry[]> {
  const groups = new Map<string, DocEntry[]>()
  for (const e of entries) {
    const key = keyOf(e)
    const list = groups.get(key)
    if (list) list.push(e)
    else groups.set(key, [e])
  }
  return groups
}

/**
 * Groups the entries (already sorted by path). Categories follow the hub's
 * category list, then any other category in name order, then the
 * uncategorised; days run newest first with the newest document first.
 */
export function groupDocs(entries: DocEntry[], mode: DocsGrouping, categories: string[]): DocGroup[] {
  if (mode === 'flat') return entries.length ? [{ key: 'all', label: '', entries }] : []
  if (mode === 'dir') {
    const groups = collect(entries, (e) => folderOf(e.path))
    return [...groups.keys()]
      .sort((a, b) => (a === '' ? -1 : b === '' ? 1 : a.localeCompare(b)))
      .map((k) => ({ key: `dir:${k}`, label: k, entries: groups.get(k)! }))
  }
  if (mode === 'date') {
    const groups = collect(entries, (e) => e.date_key)
    return [...groups.keys()]
      .sort((a, b) => (a === '' ? 1 : b === '' ? -1 : b.localeCompare(a)))
      .map((k) => ({
        key: `date:${k}`,
        label: k,
        entries: [...groups.get(k)!].sort((x, y) => y.mtime - x.mtime),
      }))
  }
  const groups = collect(entries, (e) => e.category ?? '')
  const order = categories.filter((c) => groups.has(c))
  const rest = [...groups.keys()].filter((k) => k !== '' && !categories.includes(k)).sort()
  const keys = [...order, ...rest]
  if (groups.has('')) keys.push('')
  return keys.map((k) => ({ key: `cat:${k}`, label: k, entries: groups.get(k)! }))
}

/** The entry name `docs_zip` gets for a document: its file name without ".md". */
export function zipName(entry: DocEntry): string {
  return entry.name.replace(/\.md$/i, '')
}
