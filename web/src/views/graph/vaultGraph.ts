// The automatic graph of the whole vault: one node per note, one edge per
// resolved link to another note, and grey nodes for unresolved targets.
import { makeResolver, type LinkableNote } from '../../markdown/linkResolve'

export interface GraphNote extends LinkableNote {
  links: readonly { target?: string | null }[]
}

export interface VaultNode {
  id: string
  title: string
  /** The note's path; none for an unresolved target. */
  path: string | null
  unresolved: boolean
  degree: number
}

export interface VaultLink {
  source: string
  target: string
}

export interface VaultGraph {
  nodes: VaultNode[]
  links: VaultLink[]
  maxDegree: number
}

export interface VaultGraphOptions {
  /** Grey nodes for targets that name no note (default on). */
  unresolved: boolean
  /** Notes without any link (default on). */
  orphans: boolean
}

export const UNRESOLVED_PREFIX = '?'

export function buildVaultGraph(notes: readonly GraphNote[], options: VaultGraphOptions): VaultGraph {
  const resolve = makeResolver(notes)
  const byId = new Map<string, VaultNode>()
  const nodes: VaultNode[] = []
  const add = (node: VaultNode): VaultNode => {
    byId.set(node.id, node)
    nodes.push(node)
    return node
  }
  for (const n of notes) add({ id: n.path, title: n.title, path: n.path, unresolved: false, degree: 0 })

  const links: VaultLink[] = []
  for (const n of notes) {
    for (const link of n.links ?? []) {
      const target = link.target
      if (!target) continue
      const hit = resolve(target)
      let to: VaultNode | undefined
      if (hit) {
        if (hit.path === n.path) continue
        to = byId.get(hit.path)
      } else if (options.unresolved) {
        const id = UNRESOLVED_PREFIX + target
        to = byId.get(id) ?? add({ id, title: target, path: null, unresolved: true, degree: 0 })
      }
      if (!to) continue
      links.push({ source: n.path, target: to.id })
      byId.get(n.path)!.degree++
      to.degree++
    }
  }

  const shown = options.orphans ? nodes : nodes.filter((n) => n.degree > 0 || n.unresolved)
  let maxDegree = 1
  for (const n of shown) if (n.degree > maxDegree) maxDegree = n.degree
  return { nodes: shown, links, maxDegree }
}

/** Drawn radius in graph units. */
export function nodeRadius(degree: number, maxDegree: number): number {
  return 3 + (degree / Math.max(1, maxDegree)) * 6
}

/** Labels show when zoomed in past 1.2, or always for linked nodes. */
export function labelShown(zoom: number, degree: number): boolean {
  return zoom > 1.2 || degree > 0
}

/** Long labels are cut to 13 characters and an ellipsis. */
export function shortLabel(title: string): string {
  // No more code units than that means no more characters either.
  if (title.length <= 14) return title
  const chars = Array.from(title)
  return chars.length > 14 ? chars.slice(0, 13).join('') + '…' : title
}
