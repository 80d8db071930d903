// The page's copy of the note index: every note record and the tag counts.
import { defineStore } from 'pinia'
import { computed, shallowRef } from 'vue'
import * as api from '../api/commands'
import type { Backlink, NoteRecord, TagCount, VaultChange } from '../api/types'

export interface LinkSuggestion {
  label: string
  path: string
}

const collator = new Intl.Collator(undefined, { numeric: false })

export function sortByPath(notes: NoteRecord[]): NoteRecord[] {
  return notes.sort((a, b) => collator.compare(String(a.path ?? ''), String(b.path ?? '')))
}

/** Index of the first note not ordered before `path` in a locale-sorted list. */
function lowerBound(notes: NoteRecord[], path: string): number {
  let lo = 0
  let hi = notes.length
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if (collator.compare(String(notes[mid].path ?? ''), path) < 0) lo = mid + 1
    else hi = mid
  }
  return lo
}

/**
 * Merges a watcher batch: updated records replace by path, removed paths go,
 * and the result is in locale order of path. `sorted` says `notes` already is,
 * which lets a small batch be placed by binary search instead of a full sort.
 */
export function mergeChange(notes: NoteRecord[], change: Partial<VaultChange>, sorted = false): NoteRecord[] {
  const updated = change.updated ?? []
  const gone = new Set([...(change.removed ?? []), ...updated.map((n) => n.path)])
  const kept = gone.size ? notes.filter((n) => !gone.has(n.path)) : [...notes]
  const removed = new Set(change.removed ?? [])
  const incoming = new Map<string, NoteRecord>()
  for (const note of updated) if (!removed.has(note.path)) incoming.set(note.path, note)
  if (!sorted) return sortByPath([...kept, ...incoming.values()])
  for (const note of incoming.values()) kept.splice(lowerBound(kept, note.path), 0, note)
  return kept
}

/** Title and every alias of every note, each with the note's path. */
export function suggestionsOf(notes: NoteRecord[]): LinkSuggestion[] {
  const out: LinkSuggestion[] = []
  for (const note of notes) {
    out.push({ label: note.title, path: note.path })
    for (const alias of note.aliases ?? []) out.push({ label: alias, path: note.path })
  }
  return out
}

export const useNotesIndexStore = defineStore('notesIndex', () => {
  // Shallow: a large vault holds many records, and they are replaced, never edited.
  const notes = shallowRef<NoteRecord[]>([])
  const tags = shallowRef<TagCount[]>([])
  // The back end answers in byte order of path; the first watcher batch puts
  // the list in locale order, later batches keep it so cheaply.
  let localeSorted = false

  const byPath = computed(() => {
    const map = new Map<string, NoteRecord>()
    for (const note of notes.value) map.set(note.path, note)
    return map
  })
  const linkSuggestions = computed(() => suggestionsOf(notes.value))

  function setNotes(list: NoteRecord[] | null | undefined): void {
    notes.value = Array.isArray(list) ? list : []
    localeSorted = false
  }

  function setTags(list: TagCount[] | null | undefined): void {
    tags.value = Array.isArray(list) ? list : []
  }

  async function refreshTags(): Promise<void> {
    try {
      const list = await api.getTags()
      tags.value = Array.isArray(list) ? list : []
    } catch {
      tags.value = []
    }
  }

  async function applyVaultChanged(change: Partial<VaultChange> | null | undefined): Promise<void> {
    if (!change) return
    notes.value = mergeChange(notes.value, change, localeSorted)
    localeSorted = true
    await refreshTags()
  }

  async function rebuild(): Promise<void> {
    setNotes(await api.rebuildIndex())
    await refreshTags()
  }

  async function backlinksOf(path: string): Promise<Backlink[]> {
    const list = await api.getBacklinks(path)
    return Array.isArray(list) ? list : []
  }

  function clear(): void {
    localeSorted = false
    notes.value = []
    tags.value = []
  }

  return { notes, tags, byPath, linkSuggestions, setNotes, setTags, refreshTags, applyVaultChanged, rebuild, backlinksOf, clear }
})
