// Open documents, tabs and the editor mode, with automatic saving 400 ms
// after the last change and a per-vault layout memory. Each document keeps
// the version of the file it last read or wrote; a save is refused by the
// back end when the disk no longer holds it, and the document then carries
// the outside text as a conflict for the user to settle.
import { defineStore } from 'pinia'
import { computed, reactive, ref, watch } from 'vue'
import * as api from '../api/commands'
import { errorText, isChangedOnDisk } from '../api/errors'
import { contentVersion } from '../lib/contentVersion'
import { isImage } from '../editor/fileKinds'
import { MAX_RESTORED_TABS, readSession, writeSession, type EditorMode } from '../editor/session'
import { wordCount as countWords } from '../editor/wordCount'
import { useVaultStore } from './vault'

export type { EditorMode } from '../editor/session'
export type Jump = { anchor: string } | { line: number }

export interface OpenDoc {
  content: string
  savedContent: string
  /** Content version of the file as last read or written; null when unknown (no check). */
  version: string | null
  /** The text on disk when an outside change met unsaved edits; null otherwise. */
  conflict: string | null
}

export const SAVE_DELAY_MS = 400
const WORD_COUNT_DELAY_MS = 300
const MODE_CYCLE: EditorMode[] = ['source', 'split', 'preview']

/** `path` after `oldPath` became `newPath`: the path itself, or one inside a renamed folder. */
export function movedPath(path: string, oldPath: string, newPath: string): string | null {
  if (path === oldPath) return newPath
  if (path.startsWith(oldPath + '/')) return newPath + path.slice(oldPath.length)
  return null
}

export const useEditorStore = defineStore('editor', () => {
  const tabs = ref<string[]>([])
  const docs = reactive<Record<string, OpenDoc>>({})
  const activePath = ref('')
  const mode = ref<EditorMode>('split')
  const saving = ref(false)
  const openToken = ref(0)
  const pendingJump = ref<Jump | null>(null)
  /** The last failed save's message (empty after a good save). */
  const saveError = ref('')

  // Root whose layout is being kept; set by restoreSession, else the open vault's.
  const sessionRoot = ref('')
  let restoring = false
  let saveTimer: ReturnType<typeof setTimeout> | null = null
  const changed = new Set<string>()

  const isOpen = computed(() => activePath.value !== '' && activePath.value in docs)
  const doc = computed<OpenDoc | null>(() => docs[activePath.value] ?? null)
  const content = computed(() => doc.value?.content ?? '')
  const isDirty = computed(() => !!doc.value && doc.value.content !== doc.value.savedContent)
  // Counted shortly after typing pauses (and at once for a newly shown
  // document), so long notes do not pay for it on every keystroke.
  const wordCount = ref(0)
  let countTimer: ReturnType<typeof setTimeout> | null = null
  watch(content, () => {
    if (countTimer) clearTimeout(countTimer)
    countTimer = setTimeout(() => (wordCount.value = countWords(content.value)), WORD_COUNT_DELAY_MS)
  })
  watch(openToken, () => {
    if (countTimer) clearTimeout(countTimer)
    wordCount.value = countWords(content.value)
  })

  function tabDirty(path: string): boolean {
    const d = docs[path]
    return !!d && d.content !== d.savedContent
  }

  function layoutRoot(): string {
    if (sessionRoot.value) return sessionRoot.value
    const vault = useVaultStore()
    return vault.opened ? vault.root : ''
  }

  function persistSession(): void {
    if (restoring) return
    const root = layoutRoot()
    if (!root) return
    writeSession(root, { tabs: [...tabs.value], active: activePath.value, mode: mode.value })
  }

  function showDocument(path: string, jump: Jump | null): void {
    activePath.value = path
    pendingJump.value = jump
    openToken.value++
  }

  /** Opens `path` in a tab (reading it when not open yet); read failures propagate. */
  async function openNote(path: string, jump?: Jump | null): Promise<void> {
    if (!(path in docs)) {
      // Images are shown, not read as text.
      const text = isImage(path) ? '' : await api.readTextFile(path)
      const version = isImage(path) ? null : await contentVersion(text)
      if (!(path in docs)) docs[path] = { content: text, savedContent: text, version, conflict: null }
    }
    if (!tabs.value.includes(path)) tabs.value.push(path)
    showDocument(path, jump ?? null)
    persistSession()
  }

  function activateTab(path: string): void {
    if (!tabs.value.includes(path) || path === activePath.value) return
    showDocument(path, null)
    persistSession()
  }

  // Text being written per path: the watcher's echo of our own write is no outside change.
  const inFlight = new Map<string, string>()

  /** Marks `path` as changed on disk: reads the outside text and keeps the edits. */
  async function noteConflict(path: string, known: string | null = null): Promise<void> {
    let theirs = known
    if (theirs === null) {
      try {
        theirs = await api.readTextFile(path)
      } catch {
        theirs = '' // deleted or unreadable: settling it writes the edits anew
      }
    }
    const d = docs[path]
    if (d) d.conflict = theirs
  }

  async function writeDoc(path: string, expected?: string | null): Promise<void> {
    const d = docs[path]
    if (!d || d.content === d.savedContent) return
    // Nothing is written over an outside change until the user settles it.
    if (d.conflict !== null && expected === undefined) return
    const text = d.content
    saving.value = true
    inFlight.set(path, text)
    try {
      const check = expected === undefined ? d.version : expected
      // Known before the write lands, so the next save never sends a stale version.
      const version = await contentVersion(text)
      await api.writeTextFile(path, text, check)
      const now = docs[path]
      if (now) {
        now.savedContent = text
        now.version = version
        now.conflict = null
      }
      saveError.value = ''
    } catch (err) {
      if (isChangedOnDisk(err)) {
        await noteConflict(path)
        saveError.value = errorText(err)
        return
      }
      saveError.value = String(err)
      throw err
    } finally {
      if (inFlight.get(path) === text) inFlight.delete(path)
      saving.value = false
    }
  }

  /** Settles a conflict by writing the edits over the outside change. */
  async function keepMine(path: string = activePath.value): Promise<void> {
    const d = docs[path]
    if (!d || d.conflict === null) return
    changed.delete(path)
    // Written over exactly the text the user saw; a newer outside change is refused again.
    const seen = await contentVersion(d.conflict)
    if (d.content === d.savedContent) d.savedContent = d.conflict
    await writeDoc(path, seen)
  }

  /** Settles a conflict by taking the text on disk, dropping the edits. */
  async function takeTheirs(path: string = activePath.value): Promise<void> {
    const d = docs[path]
    if (!d || d.conflict === null) return
    let text = d.conflict
    try {
      text = await api.readTextFile(path)
    } catch {
      // gone: the last outside text seen stays
    }
    changed.delete(path)
    const now = docs[path]
    if (!now) return
    now.content = text
    now.savedContent = text
    now.version = await contentVersion(text)
    now.conflict = null
    openToken.value++
  }

  function cancelTimer(): void {
    if (saveTimer) clearTimeout(saveTimer)
    saveTimer = null
  }

  /** Writes the documents changed since the last timed save. */
  async function flushChanged(): Promise<void> {
    cancelTimer()
    const paths = [...changed]
    changed.clear()
    for (const p of paths) {
      try {
        await writeDoc(p)
      } catch {
        // kept in saveError; the document stays modified and is retried on the next change
      }
    }
  }

  /** Writes every modified document now, timed saves included (before a vault or the window closes). */
  async function flushAll(): Promise<void> {
    cancelTimer()
    changed.clear()
    for (const p of Object.keys(docs)) {
      if (!tabDirty(p)) continue
      try {
        await writeDoc(p)
      } catch {
        // kept in saveError
      }
    }
  }

  function setContent(text: string, path: string = activePath.value): void {
    const d = docs[path]
    if (!d || d.content === text) return
    d.content = text
    changed.add(path)
    cancelTimer()
    saveTimer = setTimeout(() => void flushChanged(), SAVE_DELAY_MS)
  }

  /** Writes the active document now when it is modified; failures propagate. */
  async function save(): Promise<void> {
    const path = activePath.value
    changed.delete(path)
    if (changed.size === 0) cancelTimer()
    await writeDoc(path)
  }

  async function writeQuietly(path: string): Promise<void> {
    changed.delete(path)
    try {
      await writeDoc(path)
    } catch {
      // closing never fails on a write error
    }
  }

  function dropTabs(paths: string[]): void {
    if (paths.length === 0) return
    const gone = new Set(paths)
    const oldIndex = tabs.value.indexOf(activePath.value)
    tabs.value = tabs.value.filter((p) => !gone.has(p))
    for (const p of gone) {
      delete docs[p]
      changed.delete(p)
    }
    if (gone.has(activePath.value)) {
      const next = tabs.value[Math.min(oldIndex, tabs.value.length - 1)] ?? ''
      showDocument(next, null)
    }
    persistSession()
  }

  async function closeTabs(paths: string[]): Promise<void> {
    for (const p of paths) if (tabDirty(p)) await writeQuietly(p)
    dropTabs(paths)
  }

  const closeTab = (path: string = activePath.value) => closeTabs(tabs.value.includes(path) ? [path] : [])
  const closeOthers = (path: string = activePath.value) => closeTabs(tabs.value.filter((p) => p !== path))
  const closeAll = () => closeTabs([...tabs.value])
  function closeRight(path: string = activePath.value): Promise<void> {
    const i = tabs.value.indexOf(path)
    return closeTabs(i < 0 ? [] : tabs.value.slice(i + 1))
  }

  function cycleTab(step: number): void {
    const n = tabs.value.length
    if (n < 2) return
    const i = tabs.value.indexOf(activePath.value)
    activateTab(tabs.value[(((i + step) % n) + n) % n])
  }

  function setMode(next: EditorMode): void {
    if (!MODE_CYCLE.includes(next) || next === mode.value) return
    mode.value = next
    persistSession()
  }

  function cycleMode(): void {
    setMode(MODE_CYCLE[(MODE_CYCLE.indexOf(mode.value) + 1) % MODE_CYCLE.length])
  }

  function reset(): void {
    cancelTimer()
    changed.clear()
    tabs.value = []
    for (const p of Object.keys(docs)) delete docs[p]
    activePath.value = ''
    mode.value = 'split'
    saving.value = false
    pendingJump.value = null
    saveError.value = ''
    sessionRoot.value = ''
    openToken.value++
  }

  /** Follows a rename of a file or folder: tabs, documents and the active path move along. */
  function renamePath(oldPath: string, newPath: string): void {
    let touched = false
    tabs.value = tabs.value.map((p) => {
      const moved = movedPath(p, oldPath, newPath)
      if (moved === null) return p
      touched = true
      const d = docs[p]
      delete docs[p]
      if (d) docs[moved] = d
      if (changed.delete(p)) changed.add(moved)
      return moved
    })
    const active = movedPath(activePath.value, oldPath, newPath)
    if (active !== null) showDocument(active, null)
    if (touched) persistSession()
  }

  function renameSelf(newPath: string): void {
    if (activePath.value) renamePath(activePath.value, newPath)
  }

  /** Closes, without writing, every tab of a deleted file or folder. */
  function removePath(path: string): void {
    dropTabs(tabs.value.filter((p) => movedPath(p, path, path) !== null))
  }

  /**
   * Takes in changes made on disk by others: open documents among `paths`
   * that have no unsaved edits are re-read; modified ones are left alone.
   */
  async function refreshFromDisk(paths: string[]): Promise<void> {
    for (const p of paths) {
      const d = docs[p]
      if (!d || isImage(p)) continue
      let text: string
      try {
        text = await api.readTextFile(p)
      } catch {
        continue // gone or unreadable: the tab keeps what it has
      }
      const now = docs[p]
      if (!now || now.savedContent === text || inFlight.get(p) === text) continue
      if (now.content !== now.savedContent) {
        // Unsaved edits meet an outside change: keep both until the user chooses.
        if (now.content !== text) await noteConflict(p, text)
        continue
      }
      now.content = text
      now.savedContent = text
      now.version = await contentVersion(text)
      now.conflict = null
    }
  }

  /** Reopens the layout saved for `root`: at most 12 tabs, unreadable files skipped. */
  async function restoreSession(root: string): Promise<void> {
    sessionRoot.value = root
    const saved = readSession(root)
    if (!saved) return
    restoring = true
    let last = ''
    try {
      for (const p of saved.tabs.slice(0, MAX_RESTORED_TABS)) {
        try {
          await openNote(p)
          last = p
        } catch {
          // a file that is gone or unreadable is left out
        }
      }
      const active = tabs.value.includes(saved.active) ? saved.active : last
      if (active) showDocument(active, null)
      mode.value = saved.mode
    } finally {
      restoring = false
    }
    persistSession()
  }

  return {
    tabs,
    docs,
    activePath,
    mode,
    saving,
    openToken,
    pendingJump,
    saveError,
    isOpen,
    doc,
    content,
    isDirty,
    wordCount,
    tabDirty,
    openNote,
    activateTab,
    closeTab,
    closeOthers,
    closeRight,
    closeAll,
    cycleTab,
    setContent,
    save,
    cycleMode,
    setMode,
    reset,
    renameSelf,
    renamePath,
    removePath,
    refreshFromDisk,
    flushAll,
    keepMine,
    takeTheirs,
    persistSession,
    restoreSession,
  }
})
