// Filtering for the header's note picker.
export interface Suggestion {
  label: string
  path: string
}

/** Suggestions whose label or path contains `query` (letter case ignored), at most `max`. */
export function filterSuggestions(list: readonly Suggestion[], query: string, max = 50): Suggestion[] {
  const q = query.trim().toLowerCase()
  const out: Suggestion[] = []
  for (const s of list) {
    if (!q || s.label.toLowerCase().includes(q) || s.path.toLowerCase().includes(q)) out.push(s)
    if (out.length >= max) break
  }
  return out
}
