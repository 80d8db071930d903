// Cutting part of a note for an embed or a jump: a block ("^id") or the
// section under a heading.
const BLOCK_ID = /\^([A-Za-z0-9-]+)\s*$/
export const HEADING_LINE = /^ {0,3}(#{1,6})[ \t]+(\S.*)$/

const isBlank = (line: string) => line.trim() === ''

/** Text of a heading line (trailing "#" runs removed), with its level; null when not a heading. */
export function headingOf(line: string): { level: number; text: string } | null {
  const m = HEADING_LINE.exec(line.replace(/\r$/, ''))
  if (!m) return null
  const text = m[2].replace(/[ \t]+#+[ \t]*$/, '').replace(/^#+[ \t]*$/, '').trim()
  return { level: m[1].length, text }
}

/** The line index of the block marked "^id", or -1. */
export function findBlockLine(lines: string[], id: string): number {
  return lines.findIndex((line) => BLOCK_ID.exec(line)?.[1] === id)
}

/** The paragraph holding the block "^id", without its marker; null when absent. */
export function extractBlock(text: string, id: string): string | null {
  const lines = text.split('\n')
  const at = findBlockLine(lines, id)
  if (at < 0) return null
  let start = at
  let end = at
  while (start > 0 && !isBlank(lines[start - 1])) start--
  while (end < lines.length - 1 && !isBlank(lines[end + 1])) end++
  const block = lines.slice(start, end + 1)
  block[at - start] = block[at - start].replace(BLOCK_ID, '').replace(/[ \t]+$/, '')
  return block.join('\n')
}

/** The line index of the first heading whose text equals `heading` (case and outer space ignored), or -1. */
export function findHeadingLine(lines: string[], heading: string): number {
  const want = heading.trim().toLowerCase()
  return lines.findIndex((line) => headingOf(line)?.text.toLowerCase() === want)
}

/** The heading line and everything up to the next heading of the same or a higher level. */
export function extractSection(text: string, heading: string): string | null {
  const lines = text.split('\n')
  const at = findHeadingLine(lines, heading)
  if (at < 0) return null
  const level = headingOf(lines[at])!.level
  let end = at + 1
  while (end < lines.length) {
    const h = headingOf(lines[end])
    if (h && h.level <= level) break
    end++
  }
  return lines.slice(at, end).join('\n')
}
