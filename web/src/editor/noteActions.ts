// Small actions the editor's parts share: confirming, creating and opening
// notes, reading note text (open documents first), opening web links.
import * as api from '../api/commands'
import { askConfirm, isNativeWindow, showMessage } from '../api/windowShell'
import { useEditorStore } from '../stores/editor'
import { useVaultStore } from '../stores/vault'
import { isMarkdown } from './fileKinds'
import { raise } from './pageEvents'

export async function confirmText(message: string): Promise<boolean> {
  if (isNativeWindow()) {
    try {
      return await askConfirm(message)
    } catch {
      // fall back to the page's own dialog
    }
  }
  return window.confirm(message)
}

export async function alertText(message: string): Promise<void> {
  if (isNativeWindow()) {
    try {
      await showMessage(message)
      return
    } catch {
      // fall back to the page's own dialog
    }
  }
  window.alert(message)
}

/** Creates a note (vault root when `folder` is null) and opens it; failures are shown. */
export async function createNoteAndOpen(folder: string | null, name: string, content: string | null): Promise<string | null> {
  try {
    return await useVaultStore().newNote(folder, name, content)
  } catch (err) {
    await alertText(String(err))
    return null
  }
}

/** A note's text: the open document's current content, else the file on disk. */
export async function readNoteText(path: string): Promise<string> {
  const open = useEditorStore().docs[path]
  return open ? open.content : api.readTextFile(path)
}

/** Opens an http or https address outside the page. */
export function openExternal(url: string): void {
  if (!/^https?:/i.test(url)) return
  window.open(url, '_blank', 'noopener,noreferrer')
}

/**
 * Inserts text at the cursor of the source editor; in preview mode, where no
 * source editor is shown, the text is appended to the note instead.
 */
export function insertIntoNote(text: string): void {
  const editor = useEditorStore()
  if (editor.mode === 'preview' && isMarkdown(editor.activePath)) {
    const body = editor.content
    editor.setContent(body + (body === '' || body.endsWith('\n') ? '' : '\n') + text)
  } else {
    raise('odx-insert-text', text)
  }
}
