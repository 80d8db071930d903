// The layout's springs between linked nodes, with each link held as two node
// indexes in typed arrays: a large vault's links then cost a few arrays to
// set up instead of one object per link resolved by id, and each tick walks
// flat memory. Defaults follow the usual force layout: rest length 30,
// strength 1 / the smaller end's link count, and each end moved in proportion
// to the other end's share of links.

export const LINK_DISTANCE = 30

export interface LinkEnds {
  source: Int32Array
  target: Int32Array
}

type End = string | { id: string }

const endId = (end: End) => (typeof end === 'string' ? end : end.id)

/** Each link's ends as indexes into `nodes`; a link naming no node there is left out. */
export function linkEnds(nodes: readonly { id: string }[], links: readonly { source: End; target: End }[]): LinkEnds {
  const index = new Map<string, number>()
  nodes.forEach((n, i) => index.set(n.id, i))
  const source = new Int32Array(links.length)
  const target = new Int32Array(links.length)
  let kept = 0
  for (const l of links) {
    const a = index.get(endId(l.source))
    const b = index.get(endId(l.target))
    if (a === undefined || b === undefined) continue
    source[kept] = a
    target[kept] = b
    kept++
  }
  return kept === links.length ? { source, target } : { source: source.slice(0, kept), target: target.slice(0, kept) }
}

/** The indexes of the links that touch node `i`. */
export function linksOf(ends: LinkEnds, i: number): number[] {
  const out: number[] = []
  for (let k = 0; k < ends.source.length; k++) if (ends.source[k] === i || ends.target[k] === i) out.push(k)
  return out
}

export interface SpringNode {
  x?: number
  y?: number
  vx?: number
  vy?: number
}

export interface SpringForce {
  (alpha: number): void
  /** Called by the simulation; the nodes are the ones given at creation. */
  initialize(nodes: unknown, ...rest: unknown[]): void
}

/** A force for the simulation that holds `nodes`, pulling linked nodes toward the rest length. */
export function springForce(nodes: readonly SpringNode[], ends: LinkEnds): SpringForce {
  const { source, target } = ends
  const m = source.length
  const count = new Uint32Array(nodes.length)
  for (let k = 0; k < m; k++) {
    count[source[k]]++
    count[target[k]]++
  }
  const bias = new Float64Array(m)
  const strength = new Float64Array(m)
  for (let k = 0; k < m; k++) {
    const a = count[source[k]]
    const b = count[target[k]]
    bias[k] = a / (a + b)
    strength[k] = 1 / Math.min(a, b)
  }
  let random: () => number = Math.random
  // Coincident ends get a tiny random push, so they can part.
  const jiggle = () => (random() - 0.5) * 1e-6

  const force = ((alpha: number) => {
    for (let k = 0; k < m; k++) {
      const a = nodes[source[k]] as Required<SpringNode>
      const b = nodes[target[k]] as Required<SpringNode>
      let x = b.x + b.vx - a.x - a.vx || jiggle()
      let y = b.y + b.vy - a.y - a.vy || jiggle()
      let l = Math.sqrt(x * x + y * y)
      l = ((l - LINK_DISTANCE) / l) * alpha * strength[k]
      x *= l
      y *= l
      const w = bias[k]
      b.vx -= x * w
      b.vy -= y * w
      a.vx += x * (1 - w)
      a.vy += y * (1 - w)
    }
  }) as SpringForce
  force.initialize = (_nodes, ...rest) => {
    random = (rest.find((r) => typeof r === 'function') as (() => number) | undefined) ?? Math.random
  }
  return force
}
