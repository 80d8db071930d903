import type { NoteListAnswer } from '../api/noteList'

/** A `get_note_list` answer for notes with derived titles, no tags, no aliases and mtime 0. */
export function noteListOf(...paths: string[]): NoteListAnswer {
  const folders: string[] = []
  const notes = paths.map((path) => {
    const slash = path.lastIndexOf('/')
    const folder = slash < 0 ? '' : path.slice(0, slash)
    if (!folders.includes(folder)) folders.push(folder)
    return [folders.indexOf(folder), path.slice(slash + 1), 0]
  })
  return { fields: ['folder', 'name', 'mtime', 'title', 'tags', 'aliases'], folders, tags: [], notes }
}
