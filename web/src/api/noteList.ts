// The lean note list arrives in a compact layout (folders and tags written
// once, one array per note, empty items at the end left out) because a large
// vault's list is the biggest answer of a page start; the page keeps the same
// records it would get from the whole index.
import type { NoteEntry } from './types'

/** The answer of `get_note_list`: what `expandNoteList` reads. */
export interface NoteListAnswer {
  fields: string[]
  folders: string[]
  tags: string[]
  notes: unknown[][]
}

/** The title the back end gives a note whose own is not written: the file name without its last extension. */
export function titleOfName(name: string, path: string): string {
  if (name === '' || name === '.' || name === '..') return path
  const dot = name.lastIndexOf('.')
  return dot <= 0 ? name : name.slice(0, dot)
}

/**
 * One record per row in the answer's order. Anything but a list (the empty
 * answer without a vault) is no notes.
 */
export function expandNoteList(answer: unknown): NoteEntry[] {
  const list = answer as Partial<NoteListAnswer> | null
  if (!list || !Array.isArray(list.notes) || !Array.isArray(list.fields)) return []
  const fields = list.fields
  const folder = fields.indexOf('folder')
  const name = fields.indexOf('name')
  const mtime = fields.indexOf('mtime')
  const title = fields.indexOf('title')
  const tags = fields.indexOf('tags')
  const aliases = fields.indexOf('aliases')
  const folders = list.folders ?? []
  const tagNames = list.tags ?? []
  const rows = list.notes
  const out: NoteEntry[] = new Array(rows.length)
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i]
    const dir = folders[row[folder] as number] ?? ''
    const file = String(row[name] ?? '')
    const path = dir === '' ? file : `${dir}/${file}`
    const ids = row[tags] as number[] | undefined
    const noteTags: string[] = []
    if (ids) for (let k = 0; k < ids.length; k++) noteTags.push(tagNames[ids[k]])
    out[i] = {
      path,
      title: (row[title] as string | null | undefined) ?? titleOfName(file, path),
      aliases: (row[aliases] as string[] | undefined) ?? [],
      tags: noteTags,
      mtime: (row[mtime] as number | undefined) ?? 0,
    }
  }
  return out
}
