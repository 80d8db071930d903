// The per-vault layout memory: open tabs, the active tab and the editor mode,
// kept in the page's local storage under "ondrix.session:" + vault root.
export type EditorMode = 'source' | 'split' | 'preview'

export interface SessionRecord {
  tabs: string[]
  active: string
  mode: EditorMode
}

export const MAX_RESTORED_TABS = 12
const MODES: EditorMode[] = ['source', 'split', 'preview']

export function sessionKey(root: string): string {
  return 'ondrix.session:' + root
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null // storage can be disabled; the layout is then simply not kept
  }
}

export function writeSession(root: string, record: SessionRecord): void {
  try {
    storage()?.setItem(sessionKey(root), JSON.stringify(record))
  } catch {
    // quota or privacy mode: losing the layout is harmless
  }
}

/** The saved record, cleaned up; null when there is none or it is unreadable. */
export function readSession(root: string): SessionRecord | null {
  let raw: string | null = null
  try {
    raw = storage()?.getItem(sessionKey(root)) ?? null
  } catch {
    return null
  }
  if (!raw) return null
  try {
    const data = JSON.parse(raw) as Partial<SessionRecord>
    const tabs = Array.isArray(data.tabs) ? data.tabs.filter((t): t is string => typeof t === 'string') : []
    const active = typeof data.active === 'string' ? data.active : ''
    const mode = MODES.includes(data.mode as EditorMode) ? (data.mode as EditorMode) : 'split'
    return { tabs, active, mode }
  } catch {
    return null
  }
}
