// Style snippets: keeps `css_snippets` in step with the snippet files and puts
// the enabled ones into the page as <style data-odx-snippet="name">.
import * as api from '../api/commands'
import type { CssSnippetState } from '../api/types'
import { useSettingsStore } from './settings'

export const SNIPPETS_CHANGED_EVENT = 'odx-snippets-changed'

/** New files join disabled, entries whose file is gone are dropped; order follows the files. */
export function reconcileSnippets(states: CssSnippetState[], files: string[]): CssSnippetState[] {
  const known = new Map(states.map((s) => [s.name, s.enabled]))
  return files.map((name) => ({ name, enabled: known.get(name) ?? false }))
}

/** Re-applies every snippet; any failure stops silently. */
export async function applySnippets(doc: Document = document): Promise<void> {
  for (const el of Array.from(doc.querySelectorAll('style[data-odx-snippet]'))) el.remove()
  try {
    const settings = useSettingsStore()
    const files = await api.snippetFiles()
    const states = reconcileSnippets(settings.data.css_snippets ?? [], Array.isArray(files) ? files : [])
    settings.data.css_snippets = states
    for (const state of states) {
      if (!state.enabled) continue
      const text = await api.readSnippetFile(state.name)
      const style = doc.createElement('style')
      style.setAttribute('data-odx-snippet', state.name)
      style.textContent = String(text ?? '')
      doc.head.appendChild(style)
    }
    await settings.persist()
  } catch {
    // Snippets are decoration: a broken one must not disturb the page.
  }
}

/** Asks every part of the page that cares to re-apply the snippets. */
export function announceSnippetsChanged(): void {
  window.dispatchEvent(new Event(SNIPPETS_CHANGED_EVENT))
}
