// The git panel: the selected file's diff and the recent commits. Branch and
// changed files live in the vault store (the file explorer shows them too).
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { gitDiff, gitLog, type GitCommit } from '../api/devtools'
import { errorText } from '../api/errors'
import { useVaultStore } from './vault'

export const useGitPanelStore = defineStore('gitPanel', () => {
  const selected = ref('')
  const diff = ref('')
  const diffError = ref('')
  const diffLoading = ref(false)
  const log = ref<GitCommit[]>([])

  async function loadLog(): Promise<void> {
    try {
      log.value = await gitLog(null)
    } catch {
      log.value = []
    }
  }

  async function showDiff(path: string): Promise<void> {
    selected.value = path
    diffError.value = ''
    diffLoading.value = true
    try {
      const text = await gitDiff(path)
      if (selected.value === path) diff.value = text
    } catch (e) {
      if (selected.value === path) {
        diff.value = ''
        diffError.value = errorText(e)
      }
    } finally {
      if (selected.value === path) diffLoading.value = false
    }
  }

  function closeDiff(): void {
    selected.value = ''
    diff.value = ''
    diffError.value = ''
  }

  /** Status through the vault store's quiet-period refresh; log and diff at once. */
  async function refresh(): Promise<void> {
    useVaultStore().refreshGitSoon()
    await Promise.all([loadLog(), selected.value ? showDiff(selected.value) : Promise.resolve()])
  }

  return { selected, diff, diffError, diffLoading, log, loadLog, showDiff, closeDiff, refresh }
})
