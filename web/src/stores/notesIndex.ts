// The page's copy of the note index: every note and the tag counts. A served
// vault starts from the lean note list (paths, titles, aliases, tags, times);
// the views that need links, headings or block ids load the whole index once.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import * as api from '../api/commands'
import type { Backlink, NoteEntry, TagCount, VaultChange } from '../api/types'

export interface LinkSuggestion {
  label: string
  path: string
}

const collator = new Intl.Collator(undefined, { numeric: false })

export function sortByPath(notes: NoteEntry[]): NoteEntry[] {
  return notes.sort((a, b) => collator.compare(String(a.path ?? ''), String(b.path ?? '')))
}

/** Index of the first note not ordered before `path` in a locale-sorted list. */
function lowerBound(notes: NoteEntry[], path: string): number {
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
export function mergeChange(notes: NoteEntry[], change: Partial<VaultChange>, sorted = false): NoteEntry[] {
  const updated = change.updated ?? []
  const gone = new Set([...(change.removed ?? []), ...updated.map((n) => n.path)])
  const kept = gone.size ? notes.filter((n) => !gone.has(n.path)) : [...notes]
  const removed = new Set(change.removed ?? [])
  const incoming = new Map<string, NoteEntry>()
  for (const note of updated) if (!removed.has(note.path)) incoming.set(note.path, note)
  if (!sorted) return sortByPath([...kept, ...incoming.values()])
  for (const note of incoming.values()) kept.splice(lowerBound(kept, note.path), 0, note)
  return kept
}

/** Title and every alias of every note, each with the note's path. */
export function suggestionsOf(notes: NoteEntry[]): LinkSuggestion[] {
  const out: LinkSuggestion[] = []
  for (const note of notes) {
    out.push({ label: note.title, path: note.path })
    for (const alias of note.aliases ?? []) out.push({ label: alias, path: note.path })
  }
  return out
}

export const useNotesIndexStore = defineStore('notesIndex', () => {
  // Shallow: a large vault holds many records, and they are replaced, never edited.
  const notes = shallowRef<NoteEntry[]>([])
  const tags = shallowRef<TagCount[]>([])
  /** Whether `notes` holds whole records (links, headings, block ids), not only the list's fields. */
  const complete = ref(false)
  // The back end answers in byte order of path; the first watcher batch puts
  // the list in locale order, later batches keep it so cheaply.
  let localeSorted = false
  // Bumped whenever the list is replaced, so a late answer for an older list is dropped.
  let generation = 0
  let fullLoad: Promise<void> | null = null
  // Watcher batches that arrive while the whole index is on its way: one may
  // describe a change the answer predates, so they are applied to it again.
  let changesInFlight: Partial<VaultChange>[] | null = null

  const byPath = computed(() => {
    const map = new Map<string, NoteEntry>()
    for (const note of notes.value) map.set(note.path, note)
    return map
  })
  const linkSuggestions = computed(() => suggestionsOf(notes.value))

  /** Replaces the list; `whole` says its entries are whole records (an open, a rebuild). */
  function setNotes(list: NoteEntry[] | null | undefined, whole = true): void {
    generation++
    fullLoad = null
    changesInFlight = null
    notes.value = Array.isArray(list) ? list : []
    complete.value = whole
    localeSorted = false
  }

  /**
   * Loads the whole index once, for the views that need links, headings or
   * block ids; calls while it is on its way share it. A failure leaves the
   * list as it is and lets a later call try again.
   */
  function loadFull(): Promise<void> {
    if (complete.value) return Promise.resolve()
    if (fullLoad) return fullLoad
    const asked = generation
    changesInFlight = []
    const load = (async () => {
      try {
        const list = await api.getAllNotes()
        if (asked !== generation) return
        let next = Array.isArray(list) ? (list as NoteEntry[]) : []
        for (const change of changesInFlight ?? []) next = mergeChange(next, change)
        const sorted = (changesInFlight ?? []).length > 0
        setNotes(next, true)
        localeSorted = sorted
      } finally {
        if (asked === generation) {
          fullLoad = null
          changesInFlight = null
        }
      }
    })()
    fullLoad = load
    return load
  }

  /** Reads the list again: the whole index when it is loaded, else the lean list. */
  async function reload(): Promise<void> {
    const whole = complete.value
    const asked = generation
    const list = whole ? await api.getAllNotes() : await api.getNoteList()
    if (asked === generation && Array.isArray(list)) setNotes(list, whole)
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
    changesInFlight?.push(change)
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
    setNotes([], false)
    tags.value = []
  }

  return {
    notes, tags, complete, byPath, linkSuggestions,
    setNotes, loadFull, reload, setTags, refreshTags, applyVaultChanged, rebuild, backlinksOf, clear,
  }
})
