// The packaging dialog: baselines, the chosen template, the last result and
// the build history.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { pkgBaselines, pkgBuild, pkgHistory, type PkgBaselines, type PkgHistoryItem, type PkgResult } from '../api/devtools'
import { errorText } from '../api/errors'

export const TEMPLATES = ['classes', 'war', 'fatjar'] as const
export type Template = (typeof TEMPLATES)[number]

export const usePackagingStore = defineStore('packaging', () => {
  const baselines = ref<PkgBaselines>({ tags: [], commits: [] })
  const history = ref<PkgHistoryItem[]>([])
  const baseline = ref('')
  const template = ref<Template>('classes')
  const result = ref<PkgResult | null>(null)
  const building = ref(false)
  const error = ref('')

  async function loadHistory(): Promise<void> {
    try {
      history.value = await pkgHistory()
    } catch {
      history.value = []
    }
  }

  async function open(): Promise<void> {
    result.value = null
    error.value = ''
    try {
      baselines.value = await pkgBaselines()
    } catch (e) {
      baselines.value = { tags: [], commits: [] }
      error.value = errorText(e)
    }
    const all = [...baselines.value.tags, ...baselines.value.commits.map((c) => c.hash)]
    if (!all.includes(baseline.value)) baseline.value = all[0] ?? ''
    await loadHistory()
  }

  async function build(): Promise<void> {
    if (building.value || !baseline.value) return
    building.value = true
    error.value = ''
    result.value = null
    try {
      result.value = await pkgBuild(baseline.value, template.value)
    } catch (e) {
      error.value = errorText(e)
    } finally {
      building.value = false
    }
    await loadHistory()
  }

  return { baselines, history, baseline, template, result, building, error, open, build, loadHistory }
})
