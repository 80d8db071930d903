// The active note's outgoing links: one entry per distinct target, labelled
// by alias, else the resolved note's title, else the target.
export interface OutgoingLink {
  target: string
  label: string
  path: string | null
  line: number
}

interface LinkRecord {
  target: string
  alias?: unknown
  line?: unknown
}

export function outgoingLinks(
  links: readonly LinkRecord[],
  resolve: (target: string) => { path: string } | null,
  titleOf: (path: string) => string | undefined,
): OutgoingLink[] {
  const seen = new Set<string>()
  const out: OutgoingLink[] = []
  for (const link of links) {
    const target = String(link.target ?? '')
    if (!target || seen.has(target)) continue
    seen.add(target)
    const path = resolve(target)?.path ?? null
    const alias = typeof link.alias === 'string' && link.alias ? link.alias : ''
    const label = alias || (path ? titleOf(path) : undefined) || target
    out.push({ target, label, path, line: Number(link.line ?? 0) })
  }
  return out
}
