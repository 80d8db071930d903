// Open documents, tabs and the editor mode. The full editor (autosave,
// layout memory, rename tracking) grows here; other stores and components
// only call these actions.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export type EditorMode = 'source' | 'split' | 'preview'
export type Jump = { anchor: string } | { line: number }

export const useEditorStore = defineStore('editor', () => {
  const tabs = ref<string[]>([])
  const activePath = ref('')
  const mode = ref<EditorMode>('split')
  const saving = ref(false)
  const isDirty = computed(() => false)
  const wordCount = computed(() => 0)

  async function openNote(path: string, _jump?: Jump): Promise<void> {
    if (!tabs.value.includes(path)) tabs.value.push(path)
    activePath.value = path
  }
  async function save(): Promise<void> {}
  function renamePath(oldPath: string, newPath: string): void {
    tabs.value = tabs.value.map((p) => (p === oldPath ? newPath : p))
    if (activePath.value === oldPath) activePath.value = newPath
  }
  function removePath(path: string): void {
    tabs.value = tabs.value.filter((p) => p !== path)
    if (activePath.value === path) activePath.value = tabs.value[tabs.value.length - 1] ?? ''
  }
  function reset(): void {
    tabs.value = []
    activePath.value = ''
  }
  async function restoreSession(_root: string): Promise<void> {}

  return { tabs, activePath, mode, saving, isDirty, wordCount, openNote, save, renamePath, removePath, reset, restoreSession }
})
