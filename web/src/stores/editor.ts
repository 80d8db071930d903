// Open documents, tabs and the editor mode, with automatic saving 400 ms
// after the last change and a per-vault layout memory.
import { defineStore } from 'pinia'
import { computed, reactive, ref, watch } from 'vue'
import * as api from '../api/commands'
import { isImage } from '../editor/fileKinds'
import { MAX_RESTORED_TABS, readSession, writeSession, type EditorMode } from '../editor/session'
import { wordCount as countWords } from '../editor/wordCount'
import { useVaultStore } from './vault'

export type { EditorMode } from '../editor/session'
export type Jump = { anchor: string } | { line: number }

export interface OpenDoc {
  content: string
  savedContent: string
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
      if (!(path in docs)) docs[path] = { content: text, savedContent: text }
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

  async function writeDoc(path: string): Promise<void> {
    const d = docs[path]
    if (!d || d.content === d.savedContent) return
    const text = d.content
    saving.value = true
    try {
      await api.writeTextFile(path, text)
      const now = docs[path]
      if (now) now.savedContent = text
      saveError.value = ''
    } catch (err) {
      saveError.value = String(err)
      throw err
    } finally {
      saving.value = false
    }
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
      if (!d || d.content !== d.savedContent || isImage(p)) continue
      let text: string
      try {
        text = await api.readTextFile(p)
      } catch {
        continue // gone or unreadable: the tab keeps what it has
      }
      const now = docs[p]
      if (!now || now.content !== now.savedContent || now.savedContent === text) continue
      now.content = text
      now.savedContent = text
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
    persistSession,
    restoreSession,
  }
})
