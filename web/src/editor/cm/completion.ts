// Completion in markdown: note names right after "[[", tags after "#".
import type { CompletionContext, CompletionResult } from '@codemirror/autocomplete'

export interface CompletionData {
  notes: () => { label: string; path: string }[]
  tags: () => { tag: string; count: number }[]
  countText: (n: number) => string
}

export function wikiCompletion(data: CompletionData) {
  return (ctx: CompletionContext): CompletionResult | null => {
    const m = ctx.matchBefore(/\[\[[^[\]\n|#]*$/)
    if (!m) return null
    const from = m.from + 2
    const after = ctx.state.sliceDoc(ctx.pos, ctx.pos + 2)
    return {
      from,
      options: data.notes().map((s) => ({
        label: s.label,
        detail: s.path,
        apply: after === ']]' ? s.label : s.label + ']]',
      })),
      validFor: /^[^[\]\n|#]*$/,
    }
  }
}

export function tagCompletion(data: CompletionData) {
  return (ctx: CompletionContext): CompletionResult | null => {
    // A hash at a line start or after a space or "(", followed by tag characters.
    const m = ctx.matchBefore(/(?:^|[\s(\u3000])#[\p{L}\p{N}_][\p{L}\p{N}_/-]*$/u)
    if (!m) return null
    const hash = m.text.lastIndexOf('#')
    return {
      from: m.from + hash + 1,
      options: data.tags().map((t) => ({ label: t.tag, detail: data.countText(t.count), type: 'keyword' })),
      validFor: /^[\p{L}\p{N}_/-]*$/u,
    }
  }
}
