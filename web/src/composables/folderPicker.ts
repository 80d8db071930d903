// Choosing a folder: the window's native dialog, or in serve mode the page's
// own folder browser (FolderBrowser.vue renders `folderBrowserState`).
import { reactive } from 'vue'
import { isNativeWindow, pickFolder } from '../api/windowShell'

interface FolderBrowserState {
  open: boolean
  title: string
  resolve: ((path: string | null) => void) | null
}

export const folderBrowserState = reactive<FolderBrowserState>({ open: false, title: '', resolve: null })

export function finishFolderBrowser(path: string | null): void {
  const resolve = folderBrowserState.resolve
  Object.assign(folderBrowserState, { open: false, resolve: null })
  resolve?.(path)
}

/** An absolute folder path, or null when the user cancels. */
export function chooseFolder(title: string): Promise<string | null> {
  if (isNativeWindow()) return pickFolder(title)
  folderBrowserState.resolve?.(null)
  return new Promise((resolve) => Object.assign(folderBrowserState, { open: true, title, resolve }))
}
