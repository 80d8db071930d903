// Page events between the editor's parts: the source editor follows
// "odx-goto-line", "odx-format", "odx-insert-text" and
// "odx-replace-selection"; the tags panel follows "odx-select-tag".
export type PageEvent = 'odx-goto-line' | 'odx-format' | 'odx-insert-text' | 'odx-replace-selection' | 'odx-select-tag'

export function raise(name: PageEvent, detail: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }))
}

export function follow<T>(name: PageEvent, handler: (detail: T) => void): () => void {
  const listener = (e: Event) => handler((e as CustomEvent<T>).detail)
  window.addEventListener(name, listener)
  return () => window.removeEventListener(name, listener)
}
