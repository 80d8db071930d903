// Explorer operations on vault entries. Each refreshes the listings it
// touched and rebuilds the note index; failures reject with the back end's text.
import * as api from '../api/commands'
import { isNativeWindow, pickFiles } from '../api/windowShell'
import { askText, confirmAction } from '../composables/dialogs'
import { t } from '../i18n'
import { baseName, stem } from '../lib/paths'
import { renameKeepingLinks } from './linkRenames'
import { useEditorStore } from '../stores/editor'
import { useNotesIndexStore } from '../stores/notesIndex'
import { useVaultStore } from '../stores/vault'

export const IMPORT_EXTENSIONS = ['md', 'markdown', 'canvas', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'pdf']

/** Import needs absolute paths on the back end's machine: only the window can pick them. */
export function canImport(): boolean {
  return isNativeWindow()
}

async function afterChange(paths: string[]): Promise<void> {
  const vault = useVaultStore()
  for (const path of paths) await vault.refreshParents(path)
  await useNotesIndexStore().rebuild()
  vault.refreshGitSoon()
}

/** The name shown for editing: markdown files without ".md". */
function editableName(path: string): string {
  const name = baseName(path)
  return /\.md$/i.test(name) ? stem(name) : name
}

export async function renameEntry(path: string): Promise<string | null> {
  const name = await askText(t('fe.renameTitle'), editableName(path))
  if (name === null || !name.trim() || name.trim() === editableName(path)) return null
  const next = await renameKeepingLinks(path, name.trim())
  if (next === null) return null
  await afterChange([path, next])
  return next
}

export async function duplicateEntry(path: string): Promise<string> {
  const copy = await api.duplicateFile(path)
  await afterChange([copy])
  return copy
}

export async function deleteEntry(path: string): Promise<void> {
  await api.deletePath(path)
  useEditorStore().removePath(path)
  await afterChange([path])
}

/** Deletes several entries after one confirmation; false when the user declined. */
export async function deleteEntries(paths: string[]): Promise<boolean> {
  if (paths.length === 0) return false
  if (!(await confirmAction(`Delete ${paths.length} files?`))) return false
  try {
    await api.deleteFiles(paths)
  } finally {
    // Some may be gone even when others failed: show what is on disk.
    const editor = useEditorStore()
    for (const path of paths) if (!(await api.pathExists(path).catch(() => true))) editor.removePath(path)
    await afterChange(paths)
  }
  return true
}

export async function newFolderIn(folder: string): Promise<string | null> {
  const name = await askText(t('fe.newFolderTitle'), t('fe.newFolderName'))
  if (name === null || !name.trim()) return null
  const path = await useVaultStore().newFolder(folder || null, name.trim())
  return path
}

export async function importInto(folder: string): Promise<string[]> {
  const picked = await pickFiles([{ name: t('fe.importFilter'), extensions: IMPORT_EXTENSIONS }], true, t('fe.import'))
  if (!picked?.length) return []
  const copies = await api.importFiles(folder || null, picked)
  await useVaultStore().refreshDir(folder)
  await afterChange(copies)
  return copies
}

