import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { comparePaths, makeResolver, resolveTarget, type LinkableNote } from './linkResolve'

// The same table the back end's resolver is tested against.
const table = JSON.parse(
  readFileSync(resolve(process.cwd(), '../tests/fixtures/link_resolution_cases.json'), 'utf8'),
) as { notes: LinkableNote[]; cases: { target: string; path: string | null; ambiguous: boolean }[] }

describe('link resolution shared with the back end', () => {
  const indexed = makeResolver(table.notes)
  it.each(table.cases.map((c) => [JSON.stringify(c.target), c] as const))('%s', (_name, c) => {
    const want = c.path === null ? null : { path: c.path, ambiguous: c.ambiguous }
    // The plain scan and the indexed resolver the preview uses must both agree with the table.
    expect(resolveTarget(table.notes, c.target)).toEqual(want)
    expect(indexed(c.target)).toEqual(want)
  })

  it('orders paths by code point, as the back end does by UTF-8 bytes', () => {
    const paths = ['a.md', 'B.md', '\u{1F600}.md', '\uFF21.md', 'é.md']
    expect([...paths].sort(comparePaths)).toEqual(['B.md', 'a.md', 'é.md', '\uFF21.md', '\u{1F600}.md'])
  })
})
