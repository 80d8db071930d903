// Rows of the Maven panel: the module trees flattened for display, with the
// "where does X come from" filter marking every path to a matching artifact.
import type { DepNode } from '../api/devtools'

export interface TreeRow {
  id: string // index path from the module root: "2", "2/0/1"
  node: DepNode
  depth: number
  hasChildren: boolean
}

/** Pre-order rows of `root`, skipping the children of collapsed ids. */
export function treeRows(root: DepNode, collapsed: ReadonlySet<string> = new Set()): TreeRow[] {
  const rows: TreeRow[] = []
  const walk = (node: DepNode, id: string, depth: number) => {
    rows.push({ id, node, depth, hasChildren: node.children.length > 0 })
    if (collapsed.has(id)) return
    node.children.forEach((child, i) => walk(child, id ? `${id}/${i}` : String(i), depth + 1))
  }
  walk(root, '', 0)
  return rows
}

function matches(node: DepNode, query: string): boolean {
  return node.gav.toLowerCase().includes(query) || `${node.group}:${node.artifact}`.toLowerCase().includes(query)
}

export interface FilterMarks {
  hits: Set<string> // nodes whose coordinates match
  onPath: Set<string> // hits and every ancestor leading to one
}

/** Marks the nodes matching `query` (case-insensitive) and the paths to them. */
export function markPaths(root: DepNode, query: string): FilterMarks {
  const q = query.trim().toLowerCase()
  const marks: FilterMarks = { hits: new Set(), onPath: new Set() }
  if (!q) return marks
  const walk = (node: DepNode, id: string): boolean => {
    let below = false
    node.children.forEach((child, i) => {
      if (walk(child, id ? `${id}/${i}` : String(i))) below = true
    })
    const hit = id !== '' && matches(node, q)
    if (hit) marks.hits.add(id)
    if (hit || below) marks.onPath.add(id)
    return hit || below
  }
  walk(root, '')
  return marks
}

/** The direct dependency a transitive node comes through, or null for a direct one. */
export function directDependencyOf(root: DepNode, id: string): DepNode | null {
  const parts = id.split('/')
  if (!id || parts.length < 2) return null
  return root.children[Number(parts[0])] ?? null
}

/** Number of nodes below the root that Maven marked as losing a conflict. */
export function conflictCount(root: DepNode): number {
  let n = 0
  const walk = (node: DepNode) => {
    if (node.conflict_with) n++
    node.children.forEach(walk)
  }
  root.children.forEach(walk)
  return n
}
