// Front matter: a leading "---" line (after an optional byte-order mark) up
// to the first line that is "---" or "..." (trailing spaces allowed).
export interface FrontMatterSplit {
  /** The YAML text between the fences; null when the note has none. */
  yaml: string | null
  body: string
  /** Line index in the file of the body's first line. */
  bodyLine: number
}

const OPEN = /^\uFEFF?---\r?\n/
const CLOSE = /^(---|\.\.\.)[ \t]*\r?$/

export function splitFrontMatter(text: string): FrontMatterSplit {
  const open = OPEN.exec(text)
  if (!open) return { yaml: null, body: text, bodyLine: 0 }
  let pos = open[0].length
  let line = 1
  while (pos <= text.length) {
    const nl = text.indexOf('\n', pos)
    const end = nl < 0 ? text.length : nl
    if (CLOSE.test(text.slice(pos, end))) {
      const yaml = text.slice(open[0].length, pos)
      const body = nl < 0 ? '' : text.slice(nl + 1)
      return { yaml, body, bodyLine: line + 1 }
    }
    if (nl < 0) break
    pos = nl + 1
    line++
  }
  return { yaml: null, body: text, bodyLine: 0 }
}

export function stripFrontMatter(text: string): string {
  return splitFrontMatter(text).body
}
