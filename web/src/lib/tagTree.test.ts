import { describe, expect, it } from 'vitest'
import { tagTree } from './tagTree'

describe('tag tree', () => {
  it('nests tags by "/" with each node keeping its own count', () => {
    const tree = tagTree([
      { tag: 'proj/beta', count: 1 },
      { tag: 'proj', count: 3 },
      { tag: 'idea', count: 2 },
      { tag: 'proj/alpha/x', count: 1 },
    ])
    const flat = (nodes: typeof tree, depth = 0): string[] =>
      nodes.flatMap((n) => [`${depth}:${n.name}:${n.count}`, ...flat(n.children, depth + 1)])
    // "proj/alpha" was not listed: it appears as a step with no count of its own.
    expect(flat(tree)).toEqual(['0:idea:2', '0:proj:3', '1:alpha:0', '2:x:1', '1:beta:1'])
  })
})
