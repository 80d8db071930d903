import { describe, expect, it } from 'vitest'
import { edgeSides, makeEdge, makeNode, paintOrder, drawableNodes, parseBoard, removeNode, serializeBoard } from './board'

// A board written by another tool of the open format, with fields and a node type this page does not draw itself.
const FOREIGN = {
  nodes: [
    { id: 'g1', type: 'group', x: -40, y: -40, width: 900, height: 500, label: 'Sprint', color: '4', background: 'bg.png', backgroundStyle: 'cover' },
    { id: 't1', type: 'text', x: 0, y: 0, width: 250, height: 60, text: '**hello**', color: '#ff8800' },
    { id: 'l1', type: 'link', x: 300, y: 0, width: 250, height: 60, url: 'https://example.org/' },
    { id: 'f1', type: 'file', x: 0, y: 200, width: 400, height: 300, file: 'notes/a.md', subpath: '#Plan' },
    { id: 'x1', type: 'sticker', x: 600, y: 200, width: 100, height: 100, emoji: 'star', plugin: { v: 2 } },
  ],
  edges: [
    { id: 'e1', fromNode: 't1', fromSide: 'right', fromEnd: 'arrow', toNode: 'l1', toSide: 'left', toEnd: 'none', color: '2', label: 'see' },
    { id: 'e2', fromNode: 'l1', toNode: 'f1', weight: 3 },
  ],
  metadata: { app: 'other', version: '1.0' },
}

describe('canvas board file', () => {
  it('keeps everything of a foreign board and adds only its own fields', () => {
    const board = parseBoard(JSON.stringify(FOREIGN))
    const card = makeNode('text', 'n-new', 10.2, 20.7, 'added')
    board.nodes.push(card)
    board.edges.push(makeEdge('e-new', 'n-new', 'bottom', 't1', 'top'))
    const written = JSON.parse(serializeBoard(board))
    expect(written).toEqual({
      ...FOREIGN,
      nodes: [...FOREIGN.nodes, { id: 'n-new', type: 'text', x: 10, y: 21, width: 360, height: 200, text: 'added' }],
      edges: [...FOREIGN.edges, { id: 'e-new', fromNode: 'n-new', fromSide: 'bottom', toNode: 't1', toSide: 'top' }],
    })
    // Two-space indentation, top-level order kept.
    const text = serializeBoard(parseBoard(JSON.stringify(FOREIGN)))
    expect(text.startsWith('{\n  "nodes": [')).toBe(true)
    expect(Object.keys(JSON.parse(text))).toEqual(['nodes', 'edges', 'metadata'])
  })

  it('draws groups behind and edges without sides facing each other', () => {
    const board = parseBoard(JSON.stringify({ ...FOREIGN, nodes: [...FOREIGN.nodes].reverse() }))
    expect(paintOrder(drawableNodes(board))[0].id).toBe('g1')
    const l1 = { x: 300, y: 0, width: 250, height: 60 }
    const f1 = { x: 300, y: 200, width: 400, height: 300 }
    expect(edgeSides(l1, f1, FOREIGN.edges[1])).toEqual({ fromSide: 'bottom', toSide: 'top' })
    expect(edgeSides(l1, f1, { fromSide: 'left', toSide: 'nowhere' })).toEqual({ fromSide: 'left', toSide: 'top' })
  })

  it.each(['', 'not json', '[1,2]', 'null', '{"nodes":{},"edges":3}'])('reads %j as an empty board', (text) => {
    const board = parseBoard(text)
    expect(board.nodes).toEqual([])
    expect(board.edges).toEqual([])
  })

  it('keeps undrawable entries and removes a node with its edges', () => {
    const board = parseBoard(JSON.stringify({ nodes: [{ id: 'a' }, ...FOREIGN.nodes], edges: FOREIGN.edges }))
    expect(drawableNodes(board).map((n) => n.id)).not.toContain('a')
    removeNode(board, 'l1')
    const written = JSON.parse(serializeBoard(board))
    expect(written.nodes[0]).toEqual({ id: 'a' })
    expect(written.edges).toEqual([])
  })
})
