// What each keyboard shortcut does.
import type { ShortcutAction } from '../lib/shortcuts'
import { useEditorStore } from '../stores/editor'
import { useUiStore } from '../stores/ui'
import { useVaultStore } from '../stores/vault'
import { openDailyNote } from './dailyNote'

export async function runShortcut(action: ShortcutAction): Promise<void> {
  const ui = useUiStore()
  const editor = useEditorStore()
  if (action === 'openSettings') {
    ui.settingsOpen = true
    return
  }
  if (!useVaultStore().opened) return
  switch (action) {
    case 'cycleMode': return editor.cycleMode()
    case 'nextTab': return editor.cycleTab(1)
    case 'prevTab': return editor.cycleTab(-1)
    case 'closeTab': return editor.closeTab()
    case 'newNote': return ui.openNewNote(null)
    case 'toggleLeft': return ui.toggleLeft()
    case 'searchSymbol': return ui.openSearch('symbol')
    case 'searchClass': return ui.openSearch('class')
    case 'searchFile': return ui.openSearch('file')
    case 'searchContent': return ui.openSearch('content')
    case 'dailyNote':
      await openDailyNote()
      return
    case 'toggleGraph':
      if (editor.isDirty) await editor.save()
      ui.view = ui.view === 'graph' ? 'editor' : 'graph'
      return
    case 'save':
      if (editor.isDirty) await editor.save()
      return
  }
}
