import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  addEdge, emptyGraph, freeGraphPath, graphDisplayName, graphFileName, newNodeId, parseGraphFile, removeNode,
  serializeGraph, timeStamp,
} from './graphFile'
import { GraphFileSession } from './graphSession'

describe('graph file reading', () => {
  it.each([
    ['no edges', '{"version":1,"nodes":[]}'],
    ['no nodes', '{"edges":[]}'],
    ['nodes not a list', '{"nodes":{},"edges":[]}'],
    ['edges not a list', '{"nodes":[],"edges":"a-b"}'],
    ['a list at the top', '[]'],
    ['not JSON', '{"nodes":[],'],
    ['empty text', ''],
  ])('refuses a file with %s', (_name, text) => {
    expect(parseGraphFile(text)).toBeNull()
  })

  it('keeps what can be drawn and drops the rest', () => {
    const doc = parseGraphFile(JSON.stringify({
      version: 1,
      mode: 'manual',
      nodes: [
        { id: 'a', label: 'A', note: 'A.md', x: 1.5, y: -2 },
        { id: 'b', x: 'left', y: 3, extra: true },
        { id: 'a', label: 'again' },
        { label: 'no id' },
        'junk',
      ],
      edges: [
        { source: 'a', target: 'b' },
        { source: 'b', target: 'a' },
        { source: 'a', target: 'a' },
        { source: 'a', target: 'gone' },
        { source: 'a' },
      ],
    }))
    expect(doc).toEqual({
      version: 1,
      mode: 'manual',
      nodes: [{ id: 'a', label: 'A', note: 'A.md', x: 1.5, y: -2 }, { id: 'b', label: 'b' }],
      edges: [{ source: 'a', target: 'b' }],
    })
  })

  it('writes two-space JSON with only the fields of a graph and reads it back', () => {
    const doc = emptyGraph()
    doc.nodes.push({ id: 'a', label: 'A', x: 1.23456, y: 2 }, { id: 'b', label: 'B', note: 'B.md' })
    expect(addEdge(doc, 'a', 'b')).toBe(true)
    expect(addEdge(doc, 'b', 'a')).toBe(false)
    expect(addEdge(doc, 'a', 'a')).toBe(false)
    Object.assign(doc.nodes[1], { vx: 3, index: 0, __indexColor: '#fff' })
    const text = serializeGraph(doc)
    expect(text).toBe(`{
  "version": 1,
  "mode": "manual",
  "nodes": [
    {
      "id": "a",
      "label": "A",
      "x": 1.23,
      "y": 2
    },
    {
      "id": "b",
      "label": "B",
      "note": "B.md"
    }
  ],
  "edges": [
    {
      "source": "a",
      "target": "b"
    }
  ]
}`)
    expect(serializeGraph(parseGraphFile(text)!)).toBe(text)
  })

  it('removes a node with its edges', () => {
    const doc = parseGraphFile('{"nodes":[{"id":"a"},{"id":"b"},{"id":"c"}],"edges":[{"source":"a","target":"b"},{"source":"c","target":"b"},{"source":"a","target":"c"}]}')!
    removeNode(doc, 'b')
    expect(doc.nodes.map((n) => n.id)).toEqual(['a', 'c'])
    expect(doc.edges).toEqual([{ source: 'a', target: 'c' }])
  })

  it('makes distinct node ids', () => {
    const a = newNodeId(36 ** 3)
    const b = newNodeId(36 ** 3)
    expect(a).toMatch(/^n-1000-\d+$/)
    expect(b).not.toBe(a)
  })
})

describe('graph file names', () => {
  it('numbers a taken name from 2 to 199', async () => {
    const taken = new Set(['graphs/Plan.graph', 'graphs/Plan 2.graph'])
    expect(await freeGraphPath('Plan', async (p) => taken.has(p))).toBe('graphs/Plan 3.graph')
    expect(await freeGraphPath('Free', async (p) => taken.has(p))).toBe('graphs/Free.graph')
    const asked: string[] = []
    expect(await freeGraphPath('Full', async (p) => (asked.push(p), true))).toBeNull()
    expect([asked.length, asked.at(-1)]).toEqual([199, 'graphs/Full 199.graph'])
  })

  it.each([
    ['  Plan.GRAPH ', 'Plan'],
    ['a/b\\c', 'a-b-c'],
    ['   ', ''],
  ])('typed %j is the file name %j', (typed, name) => {
    expect(graphFileName(typed)).toBe(name)
  })

  it('shows a graph file by its name', () => {
    expect(graphDisplayName('graphs/Plan 2.graph')).toBe('Plan 2')
    expect(timeStamp(new Date(2026, 0, 5, 7, 9))).toBe('20260105-0709')
  })
})

describe('graph file session', () => {
  let disk: Map<string, string>
  let writes: string[]
  let failWrites: boolean
  const io = {
    read: async (p: string) => {
      const text = disk.get(p)
      if (text === undefined) throw new Error('文件不存在')
      return text
    },
    write: async (p: string, text: string) => {
      if (failWrites) throw new Error('写入失败：disk full')
      writes.push(p)
      disk.set(p, text)
    },
  }

  beforeEach(() => {
    vi.useFakeTimers()
    disk = new Map([['graphs/G.graph', '{"nodes":[{"id":"a","label":"A"}],"edges":[]}'], ['graphs/Bad.graph', '{"nodes":[]}']])
    writes = []
    failWrites = false
  })
  afterEach(() => vi.useRealTimers())

  it('opens a graph, or an empty one when the file is invalid or missing', async () => {
    const s = new GraphFileSession(io)
    expect(await s.open('graphs/G.graph')).toBe(true)
    expect(s.doc.nodes).toHaveLength(1)
    for (const path of ['graphs/Bad.graph', 'graphs/None.graph']) {
      expect(await s.open(path)).toBe(false)
      expect(s.doc).toEqual(emptyGraph())
    }
    expect(writes).toEqual([])
  })

  it('saves 400 ms after the last change', async () => {
    const s = new GraphFileSession(io)
    await s.open('graphs/G.graph')
    s.doc.nodes.push({ id: 'b', label: 'B' })
    s.changed()
    await vi.advanceTimersByTimeAsync(300)
    s.changed()
    await vi.advanceTimersByTimeAsync(399)
    expect(writes).toEqual([])
    expect(s.pending).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(writes).toEqual(['graphs/G.graph'])
    expect(parseGraphFile(disk.get('graphs/G.graph')!)!.nodes.map((n) => n.id)).toEqual(['a', 'b'])
    expect(s.pending).toBe(false)
  })

  it('saves a waiting change at once when leaving or opening another graph', async () => {
    const s = new GraphFileSession(io)
    await s.open('graphs/G.graph')
    s.doc.nodes[0].label = 'renamed'
    s.changed()
    await s.open('graphs/Bad.graph')
    expect(writes).toEqual(['graphs/G.graph'])
    expect(disk.get('graphs/G.graph')).toContain('renamed')
    s.changed()
    await s.close()
    expect(writes).toEqual(['graphs/G.graph', 'graphs/Bad.graph'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(writes).toHaveLength(2)
  })

  it('reloads on an outside change unless a save is pending', async () => {
    const s = new GraphFileSession(io)
    await s.open('graphs/G.graph')
    disk.set('graphs/G.graph', '{"nodes":[{"id":"x","label":"X"}],"edges":[]}')
    expect(await s.externalChange('graphs/Other.graph')).toBe(false)
    s.doc.nodes[0].label = 'mine'
    s.changed()
    expect(await s.externalChange('graphs/G.graph')).toBe(false)
    expect(s.doc.nodes[0].label).toBe('mine')
    await vi.advanceTimersByTimeAsync(400)
    disk.set('graphs/G.graph', '{"nodes":[{"id":"x","label":"X"}],"edges":[]}')
    expect(await s.externalChange('graphs/G.graph')).toBe(true)
    expect(s.doc.nodes[0].label).toBe('X')
  })

  it('reports a failed save', async () => {
    const s = new GraphFileSession(io)
    const errors: string[] = []
    s.onSaveError = (m) => errors.push(m)
    await s.open('graphs/G.graph')
    failWrites = true
    s.changed()
    await vi.advanceTimersByTimeAsync(400)
    expect(errors).toEqual(['写入失败：disk full'])
    expect(s.pending).toBe(false)
  })
})
