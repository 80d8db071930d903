// Opening a vault file from anywhere in the page: canvases and graphs get
// their views, notes, text files and images go to the editor, and anything
// else is refused with a message.
import { fileName, isEditable, isImage, isMarkdown } from '../editor/fileKinds'
import { t } from '../i18n'
import type { Jump } from '../stores/editor'
import { useEditorStore } from '../stores/editor'
import { useUiStore } from '../stores/ui'

export function kindOf(path: string): string {
  const lower = path.toLowerCase()
  if (isMarkdown(path)) return 'md'
  if (lower.endsWith('.canvas')) return 'canvas'
  if (lower.endsWith('.graph')) return 'graph'
  if (isImage(path)) return 'image'
  return 'other'
}

export async function openEntry(path: string, jump?: Jump): Promise<void> {
  const ui = useUiStore()
  const editor = useEditorStore()
  const kind = kindOf(path)
  if (kind === 'canvas') return ui.openCanvas(path)
  if (kind === 'graph') return ui.openGraph(path)
  if (kind === 'other' && !isEditable(path)) throw new Error(t('fe.cannotOpen', { name: fileName(path) }))
  if (editor.isDirty) await editor.save()
  ui.view = 'editor'
  await editor.openNote(path, jump)
}
