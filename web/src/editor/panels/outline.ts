// Outline entries: markdown headings of the body with file line numbers,
// and code symbols with one-letter kind badges.
import { splitFrontMatter } from '../../markdown/frontMatter'
import { headingOf } from '../../markdown/extract'
import { codeMode, isMarkdown } from '../fileKinds'

/** What the outline shows for a file: note headings, code symbols, or nothing (no file, images, plain text). */
export function outlineKind(path: string): 'headings' | 'symbols' | 'none' {
  if (!path) return 'none'
  if (isMarkdown(path)) return 'headings'
  const mode = codeMode(path)
  return mode && mode !== 'text' ? 'symbols' : 'none'
}

export interface OutlineHeading {
  level: number
  text: string
  /** Zero-based line in the file. */
  line: number
}

export function noteOutline(text: string): OutlineHeading[] {
  const { body, bodyLine } = splitFrontMatter(text)
  const out: OutlineHeading[] = []
  body.split('\n').forEach((line, i) => {
    const h = headingOf(line)
    if (h) out.push({ level: h.level, text: h.text, line: i + bodyLine })
  })
  return out
}

export interface CodeSymbol {
  kind: string
  name: string
  line: number
  container?: string | null
}

const BADGES: Record<string, string> = {
  class: 'C',
  interface: 'I',
  enum: 'E',
  record: 'R',
  method: 'M',
  function: 'F',
  field: 'P',
}

export function kindBadge(kind: string): string {
  return BADGES[kind] ?? '?'
}
