// Hand-made graphs stored as ".graph" files in the vault's "graphs" folder:
// reading with the validity rule, writing, and the edits the view makes.

export interface GraphFileNode {
  id: string
  label: string
  /** Vault path of the bound note. */
  note?: string
  x?: number
  y?: number
}

export interface GraphFileEdge {
  source: string
  target: string
}

export interface GraphDoc {
  version: 1
  mode: 'manual'
  nodes: GraphFileNode[]
  edges: GraphFileEdge[]
}

export const GRAPHS_FOLDER = 'graphs'
export const GRAPH_EXT = '.graph'
/** Numbered variants tried after the plain name: " 2" … " 199". */
const LAST_NUMBER = 199

export function emptyGraph(): GraphDoc {
  return { version: 1, mode: 'manual', nodes: [], edges: [] }
}

let counter = 0
/** A fresh node id: "n-", the time in base 36, "-", a counter. */
export function newNodeId(now = Date.now()): string {
  counter++
  return `n-${now.toString(36)}-${counter}`
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

/**
 * Reads a graph file's text; null when it is not a graph (not JSON, or
 * `nodes` or `edges` not lists). Nodes without an id, edges to unknown nodes,
 * self-edges and repeated edges are dropped, since none can be drawn.
 */
export function parseGraphFile(text: string): GraphDoc | null {
  let raw: unknown
  try {
    raw = JSON.parse(text)
  } catch {
    return null
  }
  if (!isRecord(raw) || !Array.isArray(raw.nodes) || !Array.isArray(raw.edges)) return null
  const doc = emptyGraph()
  const ids = new Set<string>()
  for (const n of raw.nodes) {
    if (!isRecord(n) || typeof n.id !== 'string' || n.id === '' || ids.has(n.id)) continue
    const node: GraphFileNode = { id: n.id, label: typeof n.label === 'string' ? n.label : n.id }
    if (typeof n.note === 'string' && n.note) node.note = n.note
    if (finite(n.x) && finite(n.y)) {
      node.x = n.x
      node.y = n.y
    }
    ids.add(n.id)
    doc.nodes.push(node)
  }
  for (const e of raw.edges) {
    if (!isRecord(e) || typeof e.source !== 'string' || typeof e.target !== 'string') continue
    if (!ids.has(e.source) || !ids.has(e.target)) continue
    addEdge(doc, e.source, e.target)
  }
  return doc
}

/** The file's text: only the fields a graph file holds, two-space indented. */
export function serializeGraph(doc: GraphDoc): string {
  const nodes = doc.nodes.map((n) => {
    const out: GraphFileNode = { id: n.id, label: n.label }
    if (n.note) out.note = n.note
    if (finite(n.x) && finite(n.y)) {
      out.x = Math.round(n.x * 100) / 100
      out.y = Math.round(n.y * 100) / 100
    }
    return out
  })
  const edges = doc.edges.map((e) => ({ source: e.source, target: e.target }))
  return JSON.stringify({ version: 1, mode: 'manual', nodes, edges }, null, 2)
}

/** Edges have no direction: a-b and b-a are the same edge. */
export function hasEdge(doc: GraphDoc, a: string, b: string): boolean {
  return doc.edges.some((e) => (e.source === a && e.target === b) || (e.source === b && e.target === a))
}

/** Adds an edge unless it is a self-edge or already there; says whether it did. */
export function addEdge(doc: GraphDoc, a: string, b: string): boolean {
  if (a === b || hasEdge(doc, a, b)) return false
  doc.edges.push({ source: a, target: b })
  return true
}

/** Removes a node with every edge that touches it. */
export function removeNode(doc: GraphDoc, id: string): void {
  doc.nodes = doc.nodes.filter((n) => n.id !== id)
  doc.edges = doc.edges.filter((e) => e.source !== id && e.target !== id)
}

export function removeEdge(doc: GraphDoc, a: string, b: string): void {
  doc.edges = doc.edges.filter((e) => !((e.source === a && e.target === b) || (e.source === b && e.target === a)))
}

/** A typed graph name as a file name: trimmed, without ".graph", no folder separators. */
export function graphFileName(typed: string): string {
  return typed.trim().replace(/\.graph$/i, '').replace(/[\\/]/g, '-').trim()
}

/** The name of a graph file without folder and extension. */
export function graphDisplayName(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1)
  return name.toLowerCase().endsWith(GRAPH_EXT) ? name.slice(0, -GRAPH_EXT.length) : name
}

/**
 * The first free path for a new graph named `name` in "graphs": the plain
 * name, then " 2" … " 199" before the extension; null when all are taken.
 */
export async function freeGraphPath(name: string, exists: (path: string) => Promise<boolean>): Promise<string | null> {
  for (let n = 1; n <= LAST_NUMBER; n++) {
    const path = `${GRAPHS_FOLDER}/${n === 1 ? name : `${name} ${n}`}${GRAPH_EXT}`
    if (!(await exists(path))) return path
  }
  return null
}

const pad = (n: number) => String(n).padStart(2, '0')

/** Local time as YYYYMMDD-HHmm, the stamp of snapshot and AI graph names. */
export function timeStamp(d: Date): string {
  return `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-${pad(d.getHours())}${pad(d.getMinutes())}`
}
