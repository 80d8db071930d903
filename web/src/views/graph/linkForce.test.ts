import { describe, expect, it } from 'vitest'
import { LINK_DISTANCE, linkEnds, linksOf, springForce } from './linkForce'

const placed = (...xs: [number, number][]) => xs.map(([x, y]) => ({ x, y, vx: 0, vy: 0 }))

describe('link ends by index', () => {
  const nodes = [{ id: 'a' }, { id: 'b' }, { id: 'c' }]

  it('takes ids or node objects and leaves out links to unknown nodes', () => {
    const ends = linkEnds(nodes, [
      { source: 'a', target: 'b' },
      { source: 'b', target: 'gone' },
      { source: nodes[2], target: 'a' },
    ])
    expect([...ends.source]).toEqual([0, 2])
    expect([...ends.target]).toEqual([1, 0])
  })

  it('finds the links of a node at either end', () => {
    const ends = linkEnds(nodes, [
      { source: 'a', target: 'b' },
      { source: 'b', target: 'c' },
      { source: 'c', target: 'a' },
    ])
    expect(linksOf(ends, 0)).toEqual([0, 2])
    expect(linksOf(ends, 1)).toEqual([0, 1])
  })
})

describe('springs between linked nodes', () => {
  it.each([
    // [name, positions, links, alpha, expected velocities]
    ['two nodes twice the rest length apart meet halfway', [[0, 0], [60, 0]], [['0', '1']], 1, [[15, 0], [-15, 0]]],
    ['nodes at the rest length stay', [[0, 0], [0, LINK_DISTANCE]], [['0', '1']], 1, [[0, 0], [0, 0]]],
    ['too close ones are pushed apart', [[0, 0], [0, 10]], [['0', '1']], 1, [[0, -10], [0, 10]]],
    ['the pull scales with alpha', [[0, 0], [60, 0]], [['0', '1']], 0.1, [[1.5, 0], [-1.5, 0]]],
    // The hub has two links, each leaf one: strength 1 / min(2, 1), and a leaf
    // takes the hub's share 2/3 of the correction. Links apply in turn, the
    // second seeing the velocity the first gave the hub.
    ['a hub moves less than its leaves', [[0, 0], [60, 0], [-30, 0]], [['0', '1'], ['0', '2']], 1, [[20 / 3, 0], [-20, 0], [20 / 3, 0]]],
  ] as const)('%s', (_name, positions, links, alpha, velocities) => {
    const nodes = placed(...(positions as unknown as [number, number][]))
    const ids = nodes.map((_, i) => ({ id: String(i) }))
    const force = springForce(nodes, linkEnds(ids, links.map(([source, target]) => ({ source, target }))))
    force.initialize(nodes, Math.random)
    force(alpha)
    nodes.forEach((n, i) => {
      // A zero offset along an axis gets a push of about 1e-6 (as coincident ends do).
      expect(n.vx).toBeCloseTo(velocities[i][0], 5)
      expect(n.vy).toBeCloseTo(velocities[i][1], 5)
    })
  })

  it('parts nodes on the same spot with the random source the simulation gives', () => {
    const nodes = placed([5, 5], [5, 5])
    const force = springForce(nodes, { source: Int32Array.of(0), target: Int32Array.of(1) })
    force.initialize(nodes, () => 1)
    force(1)
    for (const n of nodes) {
      expect(Number.isFinite(n.vx)).toBe(true)
      expect(Number.isFinite(n.vy)).toBe(true)
    }
    // Pushed apart along the jiggled direction.
    expect(nodes[0].vx).toBeLessThan(0)
    expect(nodes[1].vx).toBeGreaterThan(0)
  })
})
