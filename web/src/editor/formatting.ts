// The formatting commands of the toolbar and the "odx-format" event, as pure
// functions of the text and the selection. Each returns one replacement of a
// range and the selection afterwards, so an editor can apply it as a single
// undoable change.

export interface Selection {
  from: number
  to: number
}

export interface Edit {
  from: number
  to: number
  insert: string
  /** Selection in the text after the edit. */
  selection: Selection
}

export type FormatKey =
  | 'h1' | 'h2' | 'h3'
  | 'bold' | 'italic' | 'strike' | 'icode' | 'mark'
  | 'wikilink' | 'link' | 'image'
  | 'ul' | 'ol' | 'task' | 'quote' | 'taskdone'
  | 'indent' | 'outdent' | 'table' | 'hr' | 'clearfmt'

export const FORMAT_KEYS: FormatKey[] = [
  'h1', 'h2', 'h3', 'bold', 'italic', 'strike', 'icode', 'mark', 'wikilink', 'link', 'image',
  'ul', 'ol', 'task', 'quote', 'taskdone', 'indent', 'outdent', 'table', 'hr', 'clearfmt',
]

/** Texts the commands insert: placeholders and the table template. */
export type FormatText = (key: string) => string

export function applyEdit(text: string, edit: Edit): string {
  return text.slice(0, edit.from) + edit.insert + text.slice(edit.to)
}

// ---- wrapping -------------------------------------------------------------

const WRAPS: Record<string, [string, string, string]> = {
  bold: ['**', '**', 'se.phText'],
  italic: ['*', '*', 'se.phText'],
  strike: ['~~', '~~', 'se.phText'],
  icode: ['`', '`', 'se.phText'],
  mark: ['==', '==', 'se.phMark'],
  wikilink: ['[[', ']]', 'se.phNote'],
}

function wrap(text: string, sel: Selection, open: string, close: string, placeholder: string): Edit {
  const { from, to } = sel
  const inner = text.slice(from, to)
  if (from === to) {
    const insert = open + placeholder + close
    return { from, to, insert, selection: { from: from + open.length, to: from + open.length + placeholder.length } }
  }
  if (text.slice(from - open.length, from) === open && text.slice(to, to + close.length) === close) {
    const start = from - open.length
    return { from: start, to: to + close.length, insert: inner, selection: { from: start, to: start + inner.length } }
  }
  if (inner.length >= open.length + close.length && inner.startsWith(open) && inner.endsWith(close)) {
    const bare = inner.slice(open.length, inner.length - close.length)
    return { from, to, insert: bare, selection: { from, to: from + bare.length } }
  }
  return { from, to, insert: open + inner + close, selection: { from: from + open.length, to: to + open.length } }
}

function linkLike(text: string, sel: Selection, image: boolean, say: FormatText): Edit {
  const label = text.slice(sel.from, sel.to) || say(image ? 'se.phAlt' : 'se.phLink')
  const head = image ? '![' : '['
  const url = image ? say('se.phImg') : 'https://'
  const insert = `${head}${label}](${url})`
  const start = sel.from + head.length
  return { from: sel.from, to: sel.to, insert, selection: { from: start, to: start + label.length } }
}

// ---- whole lines ----------------------------------------------------------

interface LineBlock {
  from: number
  to: number
  lines: string[]
}

function selectedLines(text: string, sel: Selection): LineBlock {
  const from = text.lastIndexOf('\n', sel.from - 1) + 1
  // A selection ending right at a line start does not take that line.
  const end = sel.to > sel.from && text[sel.to - 1] === '\n' ? sel.to - 1 : sel.to
  const nl = text.indexOf('\n', end)
  const to = nl < 0 ? text.length : nl
  return { from, to, lines: text.slice(from, to).split('\n') }
}

function replaceLines(text: string, sel: Selection, map: (lines: string[]) => string[]): Edit {
  const block = selectedLines(text, sel)
  const out = map(block.lines)
  const insert = out.join('\n')
  if (block.lines.length === 1 && sel.from === sel.to) {
    // A bare cursor keeps its place in the line's text.
    const delta = insert.length - block.lines[0].length
    const at = Math.max(block.from, Math.min(block.from + insert.length, sel.from + delta))
    return { from: block.from, to: block.to, insert, selection: { from: at, to: at } }
  }
  return { from: block.from, to: block.to, insert, selection: { from: block.from, to: block.from + insert.length } }
}

const HEADING = /^(#{1,6})[ \t]+/

function heading(level: number): (lines: string[]) => string[] {
  const marker = '#'.repeat(level) + ' '
  return (lines) =>
    lines.map((line) => {
      const m = HEADING.exec(line)
      if (!m) return marker + line
      const rest = line.slice(m[0].length)
      return m[1].length === level ? rest : marker + rest
    })
}

const PREFIXES: Record<string, { add: string; has: RegExp }> = {
  ul: { add: '- ', has: /^- / },
  ol: { add: '1. ', has: /^\d+\. / },
  task: { add: '- [ ] ', has: /^- \[[ xX]\] / },
  quote: { add: '> ', has: /^> ?/ },
}

function togglePrefix(key: string): (lines: string[]) => string[] {
  const { add, has } = PREFIXES[key]
  return (lines) => {
    const content = lines.filter((l) => l.trim() !== '')
    const all = content.length > 0 && content.every((l) => has.test(l))
    if (all) return lines.map((l) => l.replace(has, ''))
    return lines.map((l) => (lines.length > 1 && l.trim() === '' ? l : add + l))
  }
}

const TASK_BOX = /^(\s*(?:[-*+]|\d+[.)])\s+\[)([ xX])(\])/

function toggleDone(lines: string[]): string[] {
  if (!lines.some((l) => TASK_BOX.test(l))) return ['- [x] ' + lines[0], ...lines.slice(1)]
  return lines.map((l) => l.replace(TASK_BOX, (_m, a: string, mark: string, b: string) => a + (mark === ' ' ? 'x' : ' ') + b))
}

const indent = (lines: string[]) => lines.map((l) => '  ' + l)
const outdent = (lines: string[]) => lines.map((l) => (l.startsWith('  ') ? l.slice(2) : l.replace(/^[ \t]/, '')))

// ---- blocks on their own paragraph ----------------------------------------

function ownParagraph(text: string, sel: Selection, block: string): Edit {
  const before = text.slice(0, sel.from)
  const after = text.slice(sel.to)
  const lead = before === '' || before.endsWith('\n\n') ? '' : before.endsWith('\n') ? '\n' : '\n\n'
  const trail = after.startsWith('\n\n') ? '' : after.startsWith('\n') ? '\n' : '\n\n'
  const insert = lead + block + trail
  const end = sel.from + insert.length
  return { from: sel.from, to: sel.to, insert, selection: { from: end, to: end } }
}

// ---- clearing -------------------------------------------------------------

export function clearFormatting(text: string): string {
  return text
    .split('\n')
    .map((line) =>
      line
        .replace(/^(\s*>\s?)+/, '')
        .replace(HEADING, '')
        .replace(/^(\s*)(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?/, '$1'),
    )
    .join('\n')
    .replace(/(\*\*|__|~~|==)(.+?)\1/g, '$2')
    .replace(/(\*|_)(\S(?:.*?\S)?)\1/g, '$2')
    .replace(/`+([^`\n]*?)`+/g, '$1')
}

function clear(text: string, sel: Selection): Edit {
  const range = sel.from === sel.to ? selectedLines(text, sel) : sel
  const insert = clearFormatting(text.slice(range.from, range.to))
  return { from: range.from, to: range.to, insert, selection: { from: range.from, to: range.from + insert.length } }
}

// ---- entry point ----------------------------------------------------------

/** The edit `key` makes to `text` with the selection `sel`; null for an unknown key. */
export function formatEdit(key: string, text: string, sel: Selection, say: FormatText): Edit | null {
  const s = { from: Math.min(sel.from, sel.to), to: Math.max(sel.from, sel.to) }
  if (key in WRAPS) {
    const [open, close, ph] = WRAPS[key]
    return wrap(text, s, open, close, say(ph))
  }
  switch (key) {
    case 'h1':
    case 'h2':
    case 'h3':
      return replaceLines(text, s, heading(Number(key[1])))
    case 'link':
      return linkLike(text, s, false, say)
    case 'image':
      return linkLike(text, s, true, say)
    case 'ul':
    case 'ol':
    case 'task':
    case 'quote':
      return replaceLines(text, s, togglePrefix(key))
    case 'taskdone':
      return replaceLines(text, s, toggleDone)
    case 'indent':
      return replaceLines(text, s, indent)
    case 'outdent':
      return replaceLines(text, s, outdent)
    case 'table':
      return ownParagraph(text, s, say('se.table'))
    case 'hr':
      return ownParagraph(text, s, '---')
    case 'clearfmt':
      return clear(text, s)
    default:
      return null
  }
}
