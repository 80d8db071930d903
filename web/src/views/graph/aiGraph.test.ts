import { describe, expect, it } from 'vitest'
import { AI_GRAPH_SYSTEM, cleanReply, parseAiGraph } from './aiGraph'

function ids() {
  let n = 0
  return () => `n${++n}`
}

const edgesByLabel = (reply: string) => {
  const doc = parseAiGraph(reply, ids())!
  const label = new Map(doc.nodes.map((n) => [n.id, n.label]))
  return { labels: doc.nodes.map((n) => n.label), edges: doc.edges.map((e) => `${label.get(e.source)}-${label.get(e.target)}`) }
}

describe('AI graph', () => {
  it('sends the system prompt as written', () => {
    expect(AI_GRAPH_SYSTEM.split('\n')).toEqual([
      '你是知识图谱生成器。根据用户描述生成图谱，输出严格 JSON，格式：',
      '{"nodes":[{"label":"节点名"}],"edges":[{"source":"节点名","target":"节点名"}]}',
      '要求：source/target 必须是 nodes 中出现过的 label；节点数控制在 30 个以内；不要输出任何解释、注释或 markdown 代码块。',
    ])
  })

  it('removes fences of any case and trims', () => {
    expect(cleanReply('  ```JSON\n{"a":1}\n```  ')).toBe('{"a":1}')
    expect(cleanReply('```Json x ``` y')).toBe('x  y')
  })

  it('reads the graph between the first and the last brace, around chatter and fences', () => {
    const reply = 'Here you go:\n```json\n{"nodes":[{"label":"A"},{"label":" B "},{"label":"  "},{"x":1},{"label":"A"}],' +
      '"edges":[{"source":"A","target":"B"},{"source":"B","target":"A"},{"source":"A","target":"A"},' +
      '{"source":"A","target":"Z"},{"source":"B"},"junk"]}\n```\nDone {sic}'
    // The last "}" is the one in "{sic}": the text between is not JSON.
    expect(parseAiGraph(reply)).toBeNull()
    const { labels, edges } = edgesByLabel(reply.replace(' {sic}', ''))
    expect(labels).toEqual(['A', 'B'])
    expect(edges).toEqual(['A-B'])
  })

  it('gives ids of its own to the nodes', () => {
    const doc = parseAiGraph('{"nodes":[{"label":"A","id":"x"}],"edges":[]}', ids())!
    expect(doc).toEqual({ version: 1, mode: 'manual', nodes: [{ id: 'n1', label: 'A' }], edges: [] })
  })

  it.each([
    ['no braces', 'sorry, I cannot'],
    ['a parse error', '{"nodes":[{"label":"A"}],}'],
    ['no nodes', '{"nodes":[],"edges":[]}'],
    ['only blank labels', '{"nodes":[{"label":" "},{"label":3}]}'],
    ['nodes not a list', '{"nodes":{"label":"A"}}'],
    ['braces the wrong way', '} {'],
  ])('fails on %s', (_name, reply) => {
    expect(parseAiGraph(reply)).toBeNull()
  })

  it('keeps the nodes when the edges are missing', () => {
    expect(edgesByLabel('{"nodes":[{"label":"A"},{"label":"B"}]}')).toEqual({ labels: ['A', 'B'], edges: [] })
  })
})
