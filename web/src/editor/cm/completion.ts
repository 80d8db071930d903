// Completion in markdown: note names right after "[[" (then code symbols), tags after "#".
import type { Completion, CompletionContext, CompletionResult } from '@codemirror/autocomplete'
import type { EditorView } from '@codemirror/view'

export interface CompletionData {
  notes: () => { label: string; path: string }[]
  tags: () => { tag: string; count: number }[]
  countText: (n: number) => string
  /** Code symbols for a link target typed so far (offered after the notes). */
  symbols?: (query: string) => Promise<{ name: string; kind: string; path: string }[]>
}

export function wikiCompletion(data: CompletionData) {
  return (ctx: CompletionContext): CompletionResult | null => {
    const m = ctx.matchBefore(/\[\[[^[\]\n|#]*$/)
    if (!m) return null
    const from = m.from + 2
    return {
      from,
      options: data.notes().map((s) => ({ label: s.label, detail: s.path, type: 'note', apply: closeLink })),
      validFor: /^[^[\]\n|#]*$/,
    }
  }
}

/** Code symbols after "[[" and at least one character, ranked below every note. */
export function symbolCompletion(find: NonNullable<CompletionData['symbols']>) {
  return async (ctx: CompletionContext): Promise<CompletionResult | null> => {
    const m = ctx.matchBefore(/\[\[[^[\]\n|#]*$/)
    if (!m) return null
    const query = m.text.slice(2).trim()
    if (!query) return null
    const hits = await find(query).catch(() => [])
    if (ctx.aborted || hits.length === 0) return null
    return {
      from: m.from + 2,
      options: hits.map((h) => ({ label: h.name, detail: h.path, type: h.kind, boost: -99, apply: closeLink })),
    }
  }
}

/**
 * Inserts the chosen name and leaves the caret after the closing "]]": an
 * auto-closed "]]" already behind the caret is reused, never doubled.
 */
export function closeLink(view: EditorView, completion: Completion, from: number, to: number): void {
  const closed = view.state.sliceDoc(to, to + 2) === ']]'
  const insert = closed ? completion.label : completion.label + ']]'
  view.dispatch({
    changes: { from, to, insert },
    selection: { anchor: from + completion.label.length + 2 },
    userEvent: 'input.complete',
    scrollIntoView: true,
  })
}

export function tagCompletion(data: CompletionData) {
  return (ctx: CompletionContext): CompletionResult | null => {
    // A hash at a line start or after a space or "(", followed by tag characters.
    const m = ctx.matchBefore(/(?:^|[\s(\u3000])#[\p{L}\p{N}_][\p{L}\p{N}_/-]*$/u)
    if (!m) return null
    const hash = m.text.lastIndexOf('#')
    return {
      from: m.from + hash + 1,
      options: data.tags().map((t) => ({ label: t.tag, detail: data.countText(t.count), type: 'tag' })),
      validFor: /^[\p{L}\p{N}_/-]*$/u,
    }
  }
}
