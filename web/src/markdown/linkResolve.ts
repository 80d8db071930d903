// Which note a wiki-link target names. Mirrors the back end's resolution so
// that the preview marks exactly the links the back end would not resolve:
// a whole path from the root when the target holds "/", else a title match,
// else an alias match; first in path order, ambiguous when several match.

export interface LinkableNote {
  path: string
  title: string
  aliases?: string[]
}

export interface Resolution {
  path: string
  ambiguous: boolean
}

// Unicode White_Space (not JavaScript's trim set, which adds U+FEFF and lacks U+0085).
const WS = '\\t\\n\\v\\f\\r \\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000'
const EDGE_WS = new RegExp(`^[${WS}]+|[${WS}]+$`, 'g')

export function trimUnicode(text: string): string {
  return text.replace(EDGE_WS, '')
}

/** Byte order of the UTF-8 forms, which is code point order (the back end's path order). */
export function comparePaths(a: string, b: string): number {
  const n = Math.min(a.length, b.length)
  for (let i = 0; i < n; i++) {
    const x = a.codePointAt(i)!
    const y = b.codePointAt(i)!
    if (x !== y) return x < y ? -1 : 1
    if (x > 0xffff) i++
  }
  return a.length - b.length
}

/** The lower-cased form resolution compares: trimmed, "\" turned into "/". */
export function linkKey(target: string): string {
  return trimUnicode(target).replace(/\\/g, '/').toLowerCase()
}

function firstOf(notes: readonly LinkableNote[], accept: (n: LinkableNote) => boolean): [LinkableNote | null, number] {
  let best: LinkableNote | null = null
  let count = 0
  for (const n of notes) {
    if (!accept(n)) continue
    count++
    if (!best || comparePaths(n.path, best.path) < 0) best = n
  }
  return [best, count]
}

export function resolveTarget(notes: readonly LinkableNote[], target: string): Resolution | null {
  const l = linkKey(target)
  if (!l) return null
  if (l.includes('/')) {
    const withMd = l + '.md'
    const [byPath] = firstOf(notes, (n) => {
      const lp = n.path.toLowerCase()
      return lp === l || lp === withMd
    })
    if (byPath) return { path: byPath.path, ambiguous: false }
  }
  const k = l.endsWith('.md') ? l.slice(0, -3) : l
  const [byTitle, titles] = firstOf(notes, (n) => n.title.toLowerCase() === k)
  if (byTitle) return { path: byTitle.path, ambiguous: titles > 1 }
  const [byAlias, aliased] = firstOf(notes, (n) => (n.aliases ?? []).some((a) => a.toLowerCase() === l))
  if (byAlias) return { path: byAlias.path, ambiguous: aliased > 1 }
  return null
}

interface Lookups {
  byPath: Map<string, LinkableNote[]>
  byTitle: Map<string, LinkableNote[]>
  byAlias: Map<string, LinkableNote[]>
}

function file(map: Map<string, LinkableNote[]>, key: string, note: LinkableNote): void {
  const list = map.get(key)
  if (!list) map.set(key, [note])
  else if (list[list.length - 1] !== note) list.push(note)
}

function buildLookups(notes: readonly LinkableNote[]): Lookups {
  const l: Lookups = { byPath: new Map(), byTitle: new Map(), byAlias: new Map() }
  for (const n of notes) {
    file(l.byPath, n.path.toLowerCase(), n)
    file(l.byTitle, n.title.toLowerCase(), n)
    for (const a of n.aliases ?? []) file(l.byAlias, a.toLowerCase(), n)
  }
  return l
}

function first(list: LinkableNote[] | undefined): LinkableNote | null {
  return list ? firstOf(list, () => true)[0] : null
}

function resolveWith(l: Lookups, target: string): Resolution | null {
  const key = linkKey(target)
  if (!key) return null
  if (key.includes('/')) {
    const a = first(l.byPath.get(key))
    const b = first(l.byPath.get(key + '.md'))
    const best = !a ? b : !b ? a : comparePaths(a.path, b.path) <= 0 ? a : b
    if (best) return { path: best.path, ambiguous: false }
  }
  const k = key.endsWith('.md') ? key.slice(0, -3) : key
  const titled = l.byTitle.get(k)
  if (titled) return { path: first(titled)!.path, ambiguous: titled.length > 1 }
  const aliased = l.byAlias.get(key)
  if (aliased) return { path: first(aliased)!.path, ambiguous: aliased.length > 1 }
  return null
}

const lookupCache = new WeakMap<readonly LinkableNote[], Lookups>()

/**
 * A resolver over one note list, answering from maps built once per list
 * (the list is treated as read-only; a changed index is a new list).
 */
export function makeResolver(notes: readonly LinkableNote[]): (target: string) => Resolution | null {
  let lookups = lookupCache.get(notes)
  if (!lookups) {
    lookups = buildLookups(notes)
    lookupCache.set(notes, lookups)
  }
  const l = lookups
  const memo = new Map<string, Resolution | null>()
  return (target) => {
    let r = memo.get(target)
    if (r === undefined) {
      r = resolveWith(l, target)
      memo.set(target, r)
    }
    return r
  }
}
