// The docs hub panel's state: what `docs_scan` returned, the grouping and the
// AI-tool-folder switch, and the hub's actions. Every change of a hub setting
// is sent with `docs_update_settings`, one field at a time.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import * as api from '../api/commands'
import type { ClassifyProgress, DocEntry, DocsHubState, DocsSettingsPatch, QuickOp } from '../api/docsTypes'
import { errorText } from '../api/errors'
import { onDocsClassifyProgress } from '../api/events'
import { linkUpdatesConfirmed } from '../app/linkRenames'
import { groupDocs, isGrouping, zipName, type DocsGrouping } from '../lib/docsGroups'
import { useEditorStore } from './editor'

export type { DocsGrouping }

/** How long a requested rescan waits for quiet (typing, a burst of file changes). */
export const RESCAN_DELAY_MS = 800

export interface QuickSheet {
  path: string
  op: QuickOp
  busy: boolean
  text: string
  error: string
}

export const useDocsStore = defineStore('docs', () => {
  const entries = ref<DocEntry[]>([])
  const categories = ref<string[]>([])
  const hubSettings = ref<DocsHubState | null>(null)
  const grouping = ref<DocsGrouping>('smart')
  const showAiToolFolders = ref(false)
  const loaded = ref(false)
  /** The vault the entries belong to. */
  const root = ref('')
  const scanning = ref(false)
  const error = ref('')
  const notice = ref('')
  const progress = ref<ClassifyProgress | null>(null)
  const sheet = ref<QuickSheet | null>(null)
  let rescanTimer: ReturnType<typeof setTimeout> | null = null
  let scanSeq = 0
  let sheetSeq = 0

  const visible = computed(() => entries.value.filter((e) => showAiToolFolders.value || !e.from_ai_dir))
  const groups = computed(() => groupDocs(visible.value, grouping.value, categories.value))

  /** Records a failure where the panel shows it; true when the action succeeded. */
  async function attempt(action: () => Promise<void>): Promise<boolean> {
    error.value = ''
    try {
      await action()
      return true
    } catch (e) {
      error.value = errorText(e)
      return false
    }
  }

  /** Forgets another vault's entries and settings before scanning `vaultRoot`. */
  async function scanVault(vaultRoot: string): Promise<void> {
    if (root.value !== vaultRoot) reset()
    root.value = vaultRoot
    await scan()
  }

  async function scan(): Promise<void> {
    const seq = ++scanSeq
    scanning.value = true
    try {
      await attempt(async () => {
        const result = await api.docsScan()
        if (seq !== scanSeq) return // a later scan answers instead
        entries.value = result.entries
        categories.value = result.categories
        hubSettings.value = result.state
        if (!loaded.value) {
          if (isGrouping(result.state.default_group)) grouping.value = result.state.default_group
          showAiToolFolders.value = result.state.show_ai_tool_docs
        }
        loaded.value = true
      })
    } finally {
      if (seq === scanSeq) scanning.value = false
    }
  }

  /** Rescans once no further request has come for RESCAN_DELAY_MS. */
  function scheduleScan(): void {
    if (rescanTimer) clearTimeout(rescanTimer)
    rescanTimer = setTimeout(() => {
      rescanTimer = null
      void scan()
    }, RESCAN_DELAY_MS)
  }

  function cancelScheduledScan(): void {
    if (rescanTimer) clearTimeout(rescanTimer)
    rescanTimer = null
  }

  function updateSetting(patch: DocsSettingsPatch): Promise<boolean> {
    return attempt(() => api.docsUpdateSettings(patch))
  }

  async function setGrouping(mode: DocsGrouping): Promise<void> {
    grouping.value = mode
    await updateSetting({ default_group: mode })
  }

  async function setShowAiToolFolders(on: boolean): Promise<void> {
    showAiToolFolders.value = on
    await updateSetting({ show_ai_tool_docs: on })
  }

  async function setKnowledgeDir(key: string, folder: string): Promise<void> {
    if (await updateSetting({ knowledge_dirs: [[key, folder]] })) scheduleScan()
  }

  async function setAiToolDirs(text: string): Promise<void> {
    if (await updateSetting({ ai_tool_dirs: text })) scheduleScan()
  }

  async function hide(paths: string[]): Promise<void> {
    if (await attempt(() => api.docsIgnore(paths))) await scan()
  }

  async function unhideAll(): Promise<void> {
    if (await attempt(() => api.docsUnignore(null))) await scan()
  }

  /**
   * Files the documents into `category`, asking first when links to them would
   * change; open tabs follow the moved files.
   */
  async function move(paths: string[], category: string): Promise<void> {
    let declined = false
    const ok = await attempt(async () => {
      if (!(await linkUpdatesConfirmed(() => api.docsMovePlan(paths, category)))) {
        declined = true
        return
      }
      const moved = await api.docsMove(paths, category)
      const editor = useEditorStore()
      for (const [from, to] of moved) editor.renamePath(from, to)
    })
    if (ok && !declined) await scan()
  }

  async function zip(paths: string[]): Promise<void> {
    const chosen = entries.value.filter((e) => paths.includes(e.path))
    await attempt(async () => {
      notice.value = await api.docsZip(chosen.map((e): [string, string] => [e.path, zipName(e)]))
    })
  }

  async function generateRules(): Promise<void> {
    await attempt(async () => {
      notice.value = await api.docsGenerateAgents()
    })
  }

  async function classify(paths: string[]): Promise<void> {
    if (progress.value) return
    progress.value = { done: 0, total: paths.length }
    const stop = onDocsClassifyProgress((p) => {
      progress.value = p as ClassifyProgress
    })
    try {
      const ok = await attempt(async () => {
        await api.docsAiClassify(paths)
      })
      if (ok) await scan()
    } finally {
      stop()
      progress.value = null
    }
  }

  async function quickOp(path: string, op: QuickOp): Promise<void> {
    const seq = ++sheetSeq
    sheet.value = { path, op, busy: true, text: '', error: '' }
    let text = ''
    let failure = ''
    try {
      text = await api.docsQuickOp(path, op)
    } catch (e) {
      failure = errorText(e)
    }
    // A sheet closed or replaced meanwhile keeps what it shows.
    if (seq === sheetSeq && sheet.value) sheet.value = { path, op, busy: false, text, error: failure }
  }

  function closeSheet(): void {
    sheetSeq++
    sheet.value = null
  }

  function reset(): void {
    cancelScheduledScan()
    scanSeq++
    entries.value = []
    categories.value = []
    hubSettings.value = null
    loaded.value = false
    root.value = ''
    scanning.value = false
    error.value = ''
    notice.value = ''
    sheet.value = null
  }

  return {
    entries, categories, hubSettings, grouping, showAiToolFolders, loaded, root, scanning, error, notice, progress, sheet,
    visible, groups,
    scan, scanVault, scheduleScan, cancelScheduledScan, setGrouping, setShowAiToolFolders, setKnowledgeDir, setAiToolDirs,
    hide, unhideAll, move, zip, generateRules, classify, quickOp, closeSheet, reset,
  }
})
