// The board file: read leniently, edited in place, written back with every
// field it came with. Nodes and edges stay the plain objects parsed from the
// file, so fields and node types this page does not know (from other tools
// that read and write the same open format) survive a save untouched; the
// objects this page creates hold only its own fields.
import { centre, isSide, nearestSide, type Rect, type Side } from './geometry'

export type Fields = Record<string, unknown>

export interface Board {
  /** Every top-level field of the file; `nodes` and `edges` are replaced on writing. */
  top: Fields
  nodes: unknown[]
  edges: unknown[]
}

export interface CanvasNode extends Fields {
  id: string
  type: string
  x: number
  y: number
  width: number
  height: number
}

export interface CanvasEdge extends Fields {
  id: string
  fromNode: string
  toNode: string
}

export const EMPTY_BOARD_TEXT = '{"nodes":[],"edges":[]}'

export const SIZES = {
  text: { width: 360, height: 200 },
  node: { width: 160, height: 44 },
  file: { width: 420, height: 320 },
  image: { width: 420, height: 300 },
} as const

const isObject = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v)
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

export function emptyBoard(): Board {
  return { top: { nodes: [], edges: [] }, nodes: [], edges: [] }
}

/** Unreadable or invalid text gives an empty board; lists that are not lists count as empty. */
export function parseBoard(text: string): Board {
  let data: unknown
  try {
    data = JSON.parse(text)
  } catch {
    return emptyBoard()
  }
  if (!isObject(data)) return emptyBoard()
  return {
    top: data,
    nodes: Array.isArray(data.nodes) ? data.nodes : [],
    edges: Array.isArray(data.edges) ? data.edges : [],
  }
}

/** Two-space JSON; top-level fields keep their order. */
export function serializeBoard(board: Board): string {
  return JSON.stringify({ ...board.top, nodes: board.nodes, edges: board.edges }, null, 2)
}

/** A node the board can draw: an id, a type and a finite rectangle. */
export function isDrawableNode(n: unknown): n is CanvasNode {
  return (
    isObject(n) && typeof n.id === 'string' && typeof n.type === 'string' &&
    isNumber(n.x) && isNumber(n.y) && isNumber(n.width) && isNumber(n.height)
  )
}

export function isDrawableEdge(e: unknown): e is CanvasEdge {
  return isObject(e) && typeof e.id === 'string' && typeof e.fromNode === 'string' && typeof e.toNode === 'string'
}

export function drawableNodes(board: Board): CanvasNode[] {
  return board.nodes.filter(isDrawableNode)
}

/** Groups first, so they are painted behind every other card. */
export function paintOrder(nodes: readonly CanvasNode[]): CanvasNode[] {
  return [...nodes.filter((n) => n.type === 'group'), ...nodes.filter((n) => n.type !== 'group')]
}

export function findNode(board: Board, id: string): CanvasNode | undefined {
  return board.nodes.find((n): n is CanvasNode => isDrawableNode(n) && n.id === id)
}

/** The sides an edge is drawn between: its own when valid, else the ones facing the other card. */
export function edgeSides(from: Rect, to: Rect, edge: Fields): { fromSide: Side; toSide: Side } {
  return {
    fromSide: isSide(edge.fromSide) ? edge.fromSide : nearestSide(from, centre(to)),
    toSide: isSide(edge.toSide) ? edge.toSide : nearestSide(to, centre(from)),
  }
}

/** Removes a node and every edge that touches it. */
export function removeNode(board: Board, id: string): void {
  board.nodes = board.nodes.filter((n) => !(isObject(n) && n.id === id))
  board.edges = board.edges.filter((e) => !(isObject(e) && (e.fromNode === id || e.toNode === id)))
}

export function removeEdge(board: Board, id: string): void {
  board.edges = board.edges.filter((e) => !(isObject(e) && e.id === id))
}

type NewKind = keyof typeof SIZES

/** A node with only the fields this page writes. */
export function makeNode(kind: NewKind, id: string, x: number, y: number, content: string): CanvasNode {
  const { width, height } = SIZES[kind]
  const base = { id, type: kind, x: Math.round(x), y: Math.round(y), width, height }
  return kind === 'text' || kind === 'node' ? { ...base, text: content } : { ...base, file: content }
}

export function makeEdge(id: string, fromNode: string, fromSide: Side, toNode: string, toSide: Side): CanvasEdge {
  return { id, fromNode, fromSide, toNode, toSide }
}

/** Text shown for a colour field: a preset number "1"…"6" or a hex colour. */
export function colourOf(value: unknown): string | null {
  if (typeof value !== 'string' || !value) return null
  const presets: Record<string, string> = {
    '1': '#e5484d', '2': '#f76b15', '3': '#e2b203', '4': '#30a46c', '5': '#0eb5c9', '6': '#8e4ec6',
  }
  if (presets[value]) return presets[value]
  return /^#[0-9a-f]{3,8}$/i.test(value) ? value : null
}
