// Lines of a unified diff with their kind, for colouring.
export type DiffKind = 'add' | 'del' | 'hunk' | 'meta' | 'ctx'

export interface DiffLine {
  kind: DiffKind
  text: string
}

const META = ['diff ', 'index ', '--- ', '+++ ', 'new file', 'deleted file', 'similarity', 'rename ', 'old mode', 'new mode', '\\ No newline']

export function diffLines(text: string): DiffLine[] {
  const lines = text.split('\n')
  if (lines.length && lines[lines.length - 1] === '') lines.pop()
  return lines.map((line) => {
    if (line.startsWith('@@')) return { kind: 'hunk', text: line }
    if (META.some((m) => line.startsWith(m))) return { kind: 'meta', text: line }
    if (line.startsWith('+')) return { kind: 'add', text: line }
    if (line.startsWith('-')) return { kind: 'del', text: line }
    return { kind: 'ctx', text: line }
  })
}
