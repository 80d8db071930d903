// The page's keyboard shortcuts (Ctrl, or Cmd on a Mac, plus a key).

export type ShortcutAction =
  | 'cycleMode' | 'nextTab' | 'prevTab' | 'closeTab' | 'newNote' | 'searchSymbol'
  | 'searchClass' | 'searchFile' | 'searchContent' | 'dailyNote' | 'toggleGraph'
  | 'openSettings' | 'save' | 'toggleLeft'

export interface KeyLike {
  key: string
  code?: string
  ctrlKey: boolean
  metaKey: boolean
  altKey: boolean
  shiftKey: boolean
}

/** Rows of the shortcuts table: keys as shown, and the action. */
export const SHORTCUTS: [string, ShortcutAction][] = [
  ['E', 'cycleMode'],
  ['Tab', 'nextTab'],
  ['Shift+Tab', 'prevTab'],
  ['W', 'closeTab'],
  ['Alt+N', 'newNote'],
  ['Alt+Shift+N', 'searchSymbol'],
  ['N', 'searchClass'],
  ['P', 'searchFile'],
  ['Shift+F', 'searchContent'],
  ['D', 'dailyNote'],
  ['G', 'toggleGraph'],
  [',', 'openSettings'],
  ['S', 'save'],
  ['Alt+L', 'toggleLeft'],
]

function letter(e: KeyLike): string {
  // With Alt held some layouts change `key`; the physical key is steadier.
  if (e.code?.startsWith('Key')) return e.code.slice(3).toUpperCase()
  if (e.code === 'Comma') return ','
  return e.key.length === 1 ? e.key.toUpperCase() : e.key
}

export function shortcutOf(e: KeyLike): ShortcutAction | null {
  if (!(e.ctrlKey || e.metaKey)) return null
  const key = letter(e)
  const combo = `${e.altKey ? 'Alt+' : ''}${e.shiftKey ? 'Shift+' : ''}${key}`
  for (const [keys, action] of SHORTCUTS) if (keys === combo) return action
  return null
}
