// The editor (CodeMirror, the markdown renderer) is the page's largest part.
// It loads when the first document is shown, or in idle time once start-up
// has finished, so it never competes with a large note list for the main
// thread and the first click on a note does not wait for it.
import type { Component } from 'vue'

export function loadEditorPane(): Promise<{ default: Component }> {
  return import('../editor/EditorPane.vue')
}

/** Fetches the editor's code when the page is idle; nothing is shown. */
export function preloadEditorWhenIdle(): void {
  const load = () => void loadEditorPane().catch(() => {})
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(load, { timeout: 2000 })
  else setTimeout(load, 200)
}
