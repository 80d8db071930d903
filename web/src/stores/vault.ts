// The open vault: root, registered vaults, cached folder listings, git marks.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import * as api from '../api/commands'
import { onVaultOpenProgress } from '../api/events'
import type { DirItem, NoteEntry, OpenProgress, OpenResult, TagCount, VaultEntry } from '../api/types'
import { t } from '../i18n'
import { ancestorsOf, joinFolder, parentOf } from '../lib/paths'
import { useEditorStore } from './editor'
import { useNotesIndexStore } from './notesIndex'
import { useSettingsStore } from './settings'
import { useUiStore } from './ui'

export const GIT_QUIET_MS = 600

export interface Opening extends OpenProgress {
  path: string
  startedAt: number
}

/** "name.canvas", then "name 2.canvas", "name 3.canvas" … */
export function numberedName(base: string, ext: string, n: number): string {
  return n <= 1 ? `${base}${ext}` : `${base} ${n}${ext}`
}

interface Prefetch {
  dir: Promise<DirItem[]>
  tags: Promise<TagCount[]>
}

export interface ServedRequests extends Prefetch {
  notes: Promise<NoteEntry[]>
}

/** A list answer, or an empty list for anything else. */
async function listingOf<T>(request: Promise<T[] | null | undefined>): Promise<T[]> {
  const list = await request
  return Array.isArray(list) ? list : []
}

function inFolder(folder: string | null | undefined, name: string): string {
  return folder ? joinFolder(folder, name) : name
}

export const useVaultStore = defineStore('vault', () => {
  const opened = ref(false)
  const root = ref('')
  const vaultList = ref<VaultEntry[]>([])
  const dirCache = ref<Record<string, DirItem[]>>({})
  const expanded = ref<Record<string, boolean>>({})
  const gitFiles = shallowRef<Record<string, string>>({})
  const gitBranch = ref('')
  /** The open in progress, with the latest progress report; null when idle. */
  const opening = ref<Opening | null>(null)

  const notesIndex = useNotesIndexStore()
  const noteCount = computed(() => notesIndex.notes.length)

  let gitTimer: ReturnType<typeof setTimeout> | null = null
  let openSeq = 0

  async function loadVaultList(): Promise<void> {
    const list = await api.listVaults()
    vaultList.value = Array.isArray(list) ? list : []
  }

  async function fetchDir(folder: string): Promise<DirItem[]> {
    const list = await api.listDir(folder === '' ? null : folder)
    const items = Array.isArray(list) ? list : []
    dirCache.value = { ...dirCache.value, [folder]: items }
    return items
  }

  /** The listing of `folder` ("" is the root), from the cache when present. */
  async function loadDir(folder: string): Promise<DirItem[]> {
    return dirCache.value[folder] ?? fetchDir(folder)
  }

  async function refreshDir(folder: string): Promise<void> {
    try {
      await fetchDir(folder)
    } catch {
      // A folder that vanished: drop its listing and anything below it.
      const next: Record<string, DirItem[]> = {}
      for (const [key, items] of Object.entries(dirCache.value))
        if (key !== folder && !key.startsWith(`${folder}/`)) next[key] = items
      dirCache.value = next
    }
  }

  /** Refreshes every cached folder above `path`, deepest first. */
  async function refreshParents(path: string): Promise<void> {
    for (const folder of ancestorsOf(path)) {
      if (folder in dirCache.value) await refreshDir(folder)
    }
  }

  /** Expands every folder above `path`, so a new entry is in view. */
  async function reveal(path: string): Promise<void> {
    const folders = ancestorsOf(path).filter((f) => f !== '').reverse()
    if (folders.length === 0) return
    const next = { ...expanded.value }
    for (const folder of folders) next[folder] = true
    expanded.value = next
    for (const folder of folders) await loadDir(folder)
  }

  async function toggleExpand(folder: string): Promise<void> {
    const open = !expanded.value[folder]
    expanded.value = { ...expanded.value, [folder]: open }
    if (open) await loadDir(folder)
  }

  async function refreshGit(): Promise<void> {
    try {
      const status = await api.gitStatus()
      const files: Record<string, string> = {}
      for (const entry of status?.files ?? []) files[entry.path] = entry.status
      gitFiles.value = files
      gitBranch.value = status?.branch ?? ''
    } catch {
      gitFiles.value = {}
      gitBranch.value = ''
    }
  }

  /** Refreshes git 600 ms after the last call. */
  function refreshGitSoon(): void {
    if (gitTimer) clearTimeout(gitTimer)
    gitTimer = setTimeout(() => {
      gitTimer = null
      if (opened.value) void refreshGit()
    }, GIT_QUIET_MS)
  }

  function clearState(): void {
    opened.value = false
    root.value = ''
    dirCache.value = {}
    expanded.value = {}
    gitFiles.value = {}
    gitBranch.value = ''
    if (gitTimer) clearTimeout(gitTimer)
    gitTimer = null
    notesIndex.clear()
  }

  function resetViews(): void {
    clearState()
    useEditorStore().reset()
    useUiStore().reset()
  }

  /**
   * Shows an open vault: notes, root listing, tags, vault list, and optionally
   * git and the editor layout. `prefetched` holds the listing and tag requests
   * sent right behind the open; `shownEarly` says the workspace already shows
   * the listing. `extras.lean` says `result.notes` is the note list, not whole
   * records. Resolves once the workspace is usable (notes, listing, layout);
   * the tags, git marks and vault list are decoration and arrive after.
   */
  async function applyOpened(
    result: { root: string; notes: NoteEntry[] },
    extras: { git: boolean; layout: boolean; lean?: boolean },
    prefetched: Prefetch | null = null,
    shownEarly = false,
  ): Promise<void> {
    if (!shownEarly) resetViews()
    const seq = openSeq
    const current = () => seq === openSeq && opened.value
    root.value = result.root
    // The follow-up requests go out first: the back end answers them while
    // the page takes in a large note list.
    const needed: Promise<unknown>[] = []
    if (!shownEarly) {
      needed.push(
        prefetched
          ? prefetched.dir.then((items) => (dirCache.value = { ...dirCache.value, '': items }), () => fetchDir('')).catch(() => {})
          : fetchDir('').catch(() => {}),
      )
    }
    // Each command is a request of its own in serve mode, so the tags asked
    // for behind the open can reach the back end before it; a closed vault
    // answers an empty list, so an empty answer is asked again now.
    const tagsAfterOpen = async (list: TagCount[]): Promise<void> => {
      if (!current()) return
      if (list.length) notesIndex.setTags(list)
      else await notesIndex.refreshTags()
    }
    void (prefetched ? prefetched.tags.then(tagsAfterOpen, () => tagsAfterOpen([])) : notesIndex.refreshTags())
    void loadVaultList().catch(() => {})
    if (extras.git) void refreshGit()
    notesIndex.setNotes(result.notes, !extras.lean)
    // The back end records the opened vault as last_vault; keep our copy in step
    // so a later save of the settings does not undo it.
    useSettingsStore().data.last_vault = result.root
    opened.value = true
    if (extras.layout) needed.push(useEditorStore().restoreSession(result.root).catch(() => {}))
    await Promise.all(needed)
  }

  /** Runs an open command while reporting its progress in `opening`. */
  async function withProgress<T>(path: string, run: () => Promise<T>): Promise<T> {
    opening.value = { path, phase: '', done: 0, startedAt: Date.now() }
    const off = onVaultOpenProgress((payload) => {
      const p = payload as Partial<OpenProgress> | null
      if (opening.value && p) opening.value = { ...opening.value, phase: String(p.phase ?? ''), done: Number(p.done ?? 0) }
    })
    try {
      return await run()
    } finally {
      off()
      opening.value = null
    }
  }

  /**
   * Runs one of the open commands. The root listing and the tags are asked for
   * right behind it: the back end runs commands in arrival order, so they
   * answer for the new vault as soon as it is open, and the workspace shows
   * them while a large note list is still arriving and being read.
   */
  async function runOpen<T extends OpenResult>(
    path: string,
    command: () => Promise<T>,
    extras: { git: boolean; layout: boolean },
  ): Promise<T> {
    // The open vault's pending edits are written before it goes.
    if (opened.value) await useEditorStore().flushAll()
    const token = ++openSeq
    // Shown early only in place of the picker: with a workspace on screen, a
    // failing open must leave it as it is.
    const mayShowEarly = !opened.value
    let answered = false
    let shownEarly = false
    let prefetched: Prefetch | null = null
    const result = await withProgress(path, async () => {
      const answer = command()
      // With another vault open, a listing asked for now may describe that one.
      if (mayShowEarly) {
        const pending: Prefetch = { dir: listingOf(api.listDir(null)), tags: listingOf(api.getTags()) }
        prefetched = pending
        Promise.all([pending.dir, pending.tags])
          .then(([items, tags]) => {
            if (token !== openSeq || answered) return
            resetViews()
            root.value = path
            dirCache.value = { '': items }
            notesIndex.setTags(tags)
            opened.value = true
            opening.value = null
            shownEarly = true
          })
          .catch(() => {})
      }
      try {
        return await answer
      } catch (error) {
        if (shownEarly) resetViews()
        throw error
      } finally {
        answered = true
      }
    })
    await applyOpened(result, extras, prefetched, shownEarly)
    return result
  }

  /**
   * Asks for what showing the back end's open vault takes, in the order the
   * back end should answer (it answers in arrival order): the root listing
   * for the explorer, the lean note list that start-up finishes with, and,
   * once that is in, the tags, for a panel not shown at start. Sent before the page knows
   * whether a vault is open; with none, they answer empty or fail, unused.
   */
  function askOpenVault(): ServedRequests {
    const dir = listingOf(api.listDir(null))
    const notes = listingOf(api.getNoteList())
    // Behind the note list, also in the browser: a request of its own would
    // take one of the few connections a page has to its server.
    const tagsAfter = () => listingOf(api.getTags())
    const requests: ServedRequests = { dir, notes, tags: notes.then(tagsAfter, tagsAfter) }
    // Left unused when no vault is open: their failures are no one's business.
    for (const request of Object.values(requests)) request.catch(() => {})
    return requests
  }

  /**
   * Shows the vault the back end already has open (serve mode started with a
   * folder, a reloaded page) without opening it again: the workspace shows
   * the root listing as soon as it and `ready` (the page's settings) are in,
   * start-up finishes with the lean note list, and the tags fill in after.
   * The views that need whole records load them when shown.
   */
  async function adopt(
    path: string,
    ready: Promise<unknown> = Promise.resolve(),
    requests: ServedRequests = askOpenVault(),
  ): Promise<void> {
    const token = ++openSeq
    const { dir, notes, tags } = requests
    let shownEarly = false
    const early = Promise.all([dir, ready])
      .then(([items]) => {
        if (token !== openSeq) return
        resetViews()
        root.value = path
        dirCache.value = { '': items }
        opened.value = true
        shownEarly = true
      })
      .catch(() => {})
    let list: Awaited<typeof notes>
    try {
      list = await notes
    } catch (error) {
      await early
      if (shownEarly && token === openSeq) resetViews()
      throw error
    }
    await early
    if (token !== openSeq) return
    await applyOpened({ root: path, notes: list }, { git: true, layout: true, lean: true }, { dir, tags }, shownEarly)
  }

  async function open(path: string): Promise<void> {
    await runOpen(path, () => api.openVault(path), { git: true, layout: true })
  }

  async function create(path: string): Promise<void> {
    await runOpen(path, () => api.createVault(path), { git: false, layout: false })
  }

  /** Opens a file handed over by the operating system: its folder as the vault, or a temporary copy. */
  async function openFile(path: string, asTemp: boolean): Promise<void> {
    const command = () => (asTemp ? api.openAsTemp(path) : api.openPathFromOs(path))
    const result = await runOpen(path, command, { git: false, layout: true })
    const rel = String(result.rel ?? '')
    if (!rel) return
    if (rel.toLowerCase().endsWith('.canvas')) useUiStore().openCanvas(rel)
    else await useEditorStore().openNote(rel)
  }

  /** Closes the vault and returns to the picker; `last_vault` stays as it is. */
  async function close(): Promise<void> {
    openSeq++
    // Edits of the last moments are still waiting for their timed save.
    await useEditorStore().flushAll()
    await api.closeVault()
    resetViews()
  }

  async function forget(path: string): Promise<void> {
    await api.forgetVault(path)
    await loadVaultList()
  }

  /** Re-reads every note (the page normally follows the watcher's events instead). */
  async function refreshNoteCount(): Promise<void> {
    if (opened.value) await notesIndex.reload()
  }

  /**
   * Creates a note and opens it in the editor, which is brought to front
   * (a note opened behind the graph, canvas or calendar would go unseen);
   * `stayInView` keeps the current view, for the jots view's own list.
   */
  async function newNote(
    folder: string | null,
    title: string,
    content: string | null = null,
    stayInView = false,
  ): Promise<string> {
    const path = await api.createNote(folder, title, content)
    await refreshParents(path)
    await reveal(path)
    if (!stayInView) useUiStore().view = 'editor'
    await useEditorStore().openNote(path)
    return path
  }

  async function newCanvas(folder: string | null): Promise<string> {
    const base = t('cv.newCanvasName')
    let path = ''
    for (let n = 1; ; n++) {
      path = inFolder(folder, numberedName(base, '.canvas', n))
      if (!(await api.pathExists(path))) break
    }
    await api.writeTextFile(path, '{"nodes":[],"edges":[]}')
    await refreshParents(path)
    await reveal(path)
    useUiStore().openCanvas(path)
    return path
  }

  async function newFolder(parent: string | null, name: string): Promise<string> {
    const path = await api.createFolder(parent, name)
    await refreshParents(path)
    await reveal(path)
    return path
  }

  /** Folder of an entry for "new … here": the folder itself, or a file's parent. */
  function targetFolder(item: DirItem | null): string {
    if (!item) return ''
    return item.is_dir ? item.path : parentOf(item.path)
  }

  return {
    opened, root, vaultList, dirCache, expanded, gitFiles, gitBranch, opening, noteCount,
    loadVaultList, loadDir, refreshDir, refreshParents, reveal, toggleExpand, refreshGit, refreshGitSoon,
    applyOpened, askOpenVault, adopt, open, create, openFile, close, forget, refreshNoteCount, newNote, newCanvas, newFolder,
    targetFolder,
  }
})
