import { describe, expect, it } from 'vitest'
import { snapshotDoc } from './snapshot'
import { buildVaultGraph, labelShown, nodeRadius, shortLabel, type GraphNote } from './vaultGraph'

const note = (path: string, targets: string[] = [], aliases: string[] = []): GraphNote => ({
  path,
  title: path.replace(/^.*\//, '').replace(/\.md$/, ''),
  aliases,
  links: targets.map((target) => ({ target })),
})

// A links to B twice (by title and by alias), to itself, and to a missing note
// that C also names; D stands alone; E has an empty link.
const vault = [
  note('A.md', ['B', 'Bee', 'A', 'Missing', '']),
  note('sub/B.md', [], ['bee']),
  note('C.md', ['Missing', 'sub/B']),
  note('D.md'),
  note('E.md', ['']),
]

const ids = (g: { nodes: { id: string }[] }) => g.nodes.map((n) => n.id).sort()
const degreeOf = (g: { nodes: { id: string; degree: number }[] }, id: string) => g.nodes.find((n) => n.id === id)?.degree

describe('vault graph', () => {
  it('links resolved notes, drops self links and shares one grey node per missing target', () => {
    const g = buildVaultGraph(vault, { unresolved: true, orphans: true })
    expect(ids(g)).toEqual(['?Missing', 'A.md', 'C.md', 'D.md', 'E.md', 'sub/B.md'])
    expect(g.links).toEqual([
      { source: 'A.md', target: 'sub/B.md' },
      { source: 'A.md', target: 'sub/B.md' },
      { source: 'A.md', target: '?Missing' },
      { source: 'C.md', target: '?Missing' },
      { source: 'C.md', target: 'sub/B.md' },
    ])
    const grey = g.nodes.find((n) => n.id === '?Missing')!
    expect(grey).toMatchObject({ title: 'Missing', unresolved: true, path: null, degree: 2 })
    expect([degreeOf(g, 'A.md'), degreeOf(g, 'sub/B.md'), degreeOf(g, 'C.md'), degreeOf(g, 'D.md')]).toEqual([3, 3, 2, 0])
    expect(g.maxDegree).toBe(3)
  })

  it.each([
    [{ unresolved: false, orphans: true }, ['A.md', 'C.md', 'D.md', 'E.md', 'sub/B.md'], 3],
    [{ unresolved: true, orphans: false }, ['?Missing', 'A.md', 'C.md', 'sub/B.md'], 5],
    // Without grey nodes A's only other links are to B; D and E are orphans.
    [{ unresolved: false, orphans: false }, ['A.md', 'C.md', 'sub/B.md'], 3],
  ])('switches %o', (options, expected, links) => {
    const g = buildVaultGraph(vault, options)
    expect(ids(g)).toEqual(expected)
    expect(g.links).toHaveLength(links)
  })

  it('treats a note that only links to itself as an orphan', () => {
    const g = buildVaultGraph([note('Self.md', ['Self', 'self.md'])], { unresolved: true, orphans: false })
    expect(g.nodes).toEqual([])
    expect(g.maxDegree).toBe(1)
  })

  it('sizes and labels nodes', () => {
    expect([nodeRadius(0, 0), nodeRadius(2, 4), nodeRadius(4, 4)]).toEqual([3, 6, 9])
    expect([labelShown(1, 0), labelShown(1.3, 0), labelShown(0.2, 1)]).toEqual([false, true, true])
    expect(shortLabel('fourteen chars')).toBe('fourteen chars')
    expect(shortLabel('fifteen chars!!')).toBe('fifteen chars…')
    expect(shortLabel('一二三四五六七八九十一二三四五')).toBe('一二三四五六七八九十一二三…')
  })

  it('snapshots note nodes with positions and only the edges between them', () => {
    const g = buildVaultGraph(vault, { unresolved: true, orphans: true })
    const placed = g.nodes.map((n, i) => ({ ...n, x: i * 10, y: -i }))
    // force-graph has replaced the link ends by node objects by now.
    const drawn = g.links.map((l) => ({ source: { id: l.source }, target: { id: l.target } }))
    let next = 0
    const doc = snapshotDoc(placed, drawn, () => `n${++next}`)
    expect(doc.nodes.map((n) => n.note)).toEqual(['A.md', 'sub/B.md', 'C.md', 'D.md', 'E.md'])
    expect(doc.nodes[1]).toEqual({ id: 'n2', label: 'B', note: 'sub/B.md', x: 10, y: -1 })
    expect(doc.edges).toEqual([
      { source: 'n1', target: 'n2' },
      { source: 'n3', target: 'n2' },
    ])
  })
})

describe('vault graph of a large vault', () => {
  /** `count` notes linking by title to `per` others each, plus one missing note named by all. */
  function bigVault(count: number, per: number): GraphNote[] {
    const notes: GraphNote[] = []
    for (let i = 0; i < count; i++) {
      const targets = [...Array(per - 1).keys()].map((k) => `Note ${(i * 7 + k * 13 + 1) % count}`)
      notes.push(note(`f${i % 100}/Note ${i}.md`, [...targets, 'Nowhere']))
    }
    return notes
  }

  it('reads each note a bounded number of times, however many links there are', () => {
    const notes = bigVault(2000, 5)
    let reads = 0
    const counted = new Proxy(notes, {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) reads++
        return Reflect.get(target, key, receiver)
      },
    })
    const g = buildVaultGraph(counted, { unresolved: true, orphans: true })
    expect(g.nodes).toHaveLength(2001)
    // A search of the note list per link would read it millions of times.
    expect(reads).toBeLessThanOrEqual(10 * notes.length)
  })

  it('builds 10 000 notes with 50 000 links, sharing one grey node for the missing target', () => {
    const g = buildVaultGraph(bigVault(10_000, 5), { unresolved: true, orphans: false })
    expect(g.nodes).toHaveLength(10_001)
    // Self links (i * 7 + k * 13 + 1 ≡ i) are dropped; every other link is kept.
    const selfLinks = bigVault(10_000, 5).reduce(
      (n, v, i) => n + v.links.filter((l) => l.target === `Note ${i}`).length,
      0,
    )
    expect(g.links).toHaveLength(50_000 - selfLinks)
    expect(g.nodes.filter((n) => n.unresolved)).toEqual([
      expect.objectContaining({ id: '?Nowhere', degree: 10_000 }),
    ])
    expect(g.maxDegree).toBe(10_000)
  })
})
