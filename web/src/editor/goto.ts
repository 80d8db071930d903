// Going to a line of the active document from a panel: from preview mode the
// editor first switches to split mode, then jumps once the source is shown.
import { useEditorStore } from '../stores/editor'
import { raise } from './pageEvents'

export const GOTO_AFTER_SWITCH_MS = 80

export function gotoLine(line: number): void {
  const editor = useEditorStore()
  if (editor.mode === 'preview') {
    editor.setMode('split')
    setTimeout(() => raise('odx-goto-line', line), GOTO_AFTER_SWITCH_MS)
  } else {
    raise('odx-goto-line', line)
  }
}

/** Opens `path` (when it is not the active one) and goes to the line. */
export async function openAtLine(path: string, line: number): Promise<void> {
  const editor = useEditorStore()
  if (editor.activePath !== path) await editor.openNote(path, { line })
  else gotoLine(line)
}
