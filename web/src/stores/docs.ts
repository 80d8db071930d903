// The docs hub panel's state; the panel itself fills it from `docs_scan`.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export type DocsGrouping = 'dir' | 'smart' | 'flat' | 'date'

export const useDocsStore = defineStore('docs', () => {
  const entries = ref<unknown[]>([])
  const categories = ref<unknown[]>([])
  const hubSettings = ref<Record<string, unknown>>({})
  const grouping = ref<DocsGrouping>('dir')
  const showAiToolFolders = ref(false)

  function reset(): void {
    entries.value = []
    categories.value = []
    hubSettings.value = {}
  }

  return { entries, categories, hubSettings, grouping, showAiToolFolders, reset }
})
