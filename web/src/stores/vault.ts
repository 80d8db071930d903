import { defineStore } from 'pinia'
import { ref } from 'vue'
import * as api from '../api/commands'
import type { OpenResult, VaultEntry } from '../api/types'
import { useSettingsStore } from './settings'

export const useVaultStore = defineStore('vault', () => {
  const opened = ref(false)
  const root = ref('')
  const vaultList = ref<VaultEntry[]>([])
  const noteCount = ref(0)

  function take(result: OpenResult): void {
    opened.value = true
    root.value = result.root
    noteCount.value = Array.isArray(result.notes) ? result.notes.length : 0
    // The back end records the opened vault as last_vault; keep our copy in step
    // so a later save of the settings does not undo it.
    useSettingsStore().data.last_vault = result.root
  }

  function reset(): void {
    opened.value = false
    root.value = ''
    noteCount.value = 0
  }

  async function loadVaultList(): Promise<void> {
    const list = await api.listVaults()
    vaultList.value = Array.isArray(list) ? list : []
  }

  async function open(path: string): Promise<void> {
    take(await api.openVault(path))
  }

  async function create(path: string): Promise<void> {
    take(await api.createVault(path))
  }

  /** Closes the vault and returns to the picker; `last_vault` stays as it is. */
  async function close(): Promise<void> {
    await api.closeVault()
    reset()
  }

  async function forget(path: string): Promise<void> {
    await api.forgetVault(path)
    await loadVaultList()
  }

  /** Re-reads the note count after the vault changed on disk. */
  async function refreshNoteCount(): Promise<void> {
    if (!opened.value) return
    const notes = await api.getAllNotes()
    if (opened.value && Array.isArray(notes)) noteCount.value = notes.length
  }

  return {
    opened,
    root,
    vaultList,
    noteCount,
    loadVaultList,
    open,
    create,
    close,
    forget,
    refreshNoteCount,
  }
})
