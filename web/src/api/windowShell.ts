// Commands that only the desktop window answers: window controls and native
// dialogs. In serve mode there is no window; callers check `isNativeWindow()`
// and use page-side fallbacks (their own folder browser, `window.confirm`).
import { invoke } from './transport'

export interface FileFilter {
  name: string
  extensions: string[]
}

interface NativeHost {
  webkit?: { messageHandlers?: { ondrix?: unknown } }
}

/** True inside the desktop window, false in a browser against `ondrix serve`. */
export function isNativeWindow(): boolean {
  return Boolean((globalThis as unknown as NativeHost).webkit?.messageHandlers?.ondrix)
}

export const windowMinimize = () => invoke('window_minimize') as Promise<null>
export const windowToggleMaximize = () => invoke('window_toggle_maximize') as Promise<null>
export const windowClose = () => invoke('window_close') as Promise<null>
/** Starts moving the window with the pointer; call on mouse-down in a drag area. */
export const windowStartDrag = () => invoke('window_start_drag') as Promise<null>

/** Absolute folder path, or null when the user cancels. */
export const pickFolder = (title: string | null = null) =>
  invoke('dialog_pick_folder', { title }) as Promise<string | null>

/** Absolute file paths; empty when the user cancels. */
export const pickFiles = (filters: FileFilter[], multiple = true, title: string | null = null) =>
  invoke('dialog_pick_files', { title, filters, multiple }) as Promise<string[]>

/** Absolute path to save to, or null when the user cancels. */
export const pickSavePath = (defaultName: string, filters: FileFilter[], title: string | null = null) =>
  invoke('dialog_save_file', { title, defaultName, filters }) as Promise<string | null>

export const showMessage = (message: string, title: string | null = null) =>
  invoke('dialog_message', { title, message }) as Promise<null>

export const askConfirm = (message: string, title: string | null = null) =>
  invoke('dialog_confirm', { title, message }) as Promise<boolean>
