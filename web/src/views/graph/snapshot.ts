// Freezing the automatic graph into a graph file: its notes with their
// current positions, and the links between them.
import { addEdge, emptyGraph, newNodeId, type GraphDoc } from './graphFile'
import type { VaultLink, VaultNode } from './vaultGraph'

type Placed = VaultNode & { x?: number; y?: number }
/** force-graph swaps link ends for node objects once it has drawn them. */
type DrawnLink = VaultLink | { source: { id: string } | string; target: { id: string } | string }

const endId = (end: { id: string } | string) => (typeof end === 'string' ? end : end.id)

/** Unresolved targets are not saved: they name no note to bind. */
export function snapshotDoc(nodes: readonly Placed[], links: readonly DrawnLink[], makeId = newNodeId): GraphDoc {
  const doc = emptyGraph()
  const idOf = new Map<string, string>()
  for (const n of nodes) {
    if (n.unresolved || !n.path) continue
    const id = makeId()
    idOf.set(n.id, id)
    const node: GraphDoc['nodes'][number] = { id, label: n.title, note: n.path }
    if (Number.isFinite(n.x) && Number.isFinite(n.y)) {
      node.x = n.x
      node.y = n.y
    }
    doc.nodes.push(node)
  }
  for (const l of links) {
    const a = idOf.get(endId(l.source))
    const b = idOf.get(endId(l.target))
    if (a && b) addEdge(doc, a, b)
  }
  return doc
}
