// A graph described in words: the prompt sent to the model and the reading
// of its reply into a graph file.
import { addEdge, emptyGraph, newNodeId, type GraphDoc } from './graphFile'

export const AI_GRAPH_SYSTEM =
  '你是知识图谱生成器。根据用户描述生成图谱，输出严格 JSON，格式：\n' +
  '{"nodes":[{"label":"节点名"}],"edges":[{"source":"节点名","target":"节点名"}]}\n' +
  '要求：source/target 必须是 nodes 中出现过的 label；节点数控制在 30 个以内；不要输出任何解释、注释或 markdown 代码块。'

/** The reply without code fences, trimmed. */
export function cleanReply(reply: string): string {
  return reply.replace(/```(?:json)?/gi, '').trim()
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const label = (v: unknown) => (typeof v === 'string' ? v.trim() : '')

/**
 * The graph in a model's reply, or null when the reply holds none: no braces,
 * no valid JSON between the first "{" and the last "}", or no usable node.
 * A label seen twice is one node; edges need two different known labels and
 * are kept once whichever way round they were written.
 */
export function parseAiGraph(reply: string, makeId = newNodeId): GraphDoc | null {
  const text = cleanReply(reply)
  const start = text.indexOf('{')
  const end = text.lastIndexOf('}')
  if (start < 0 || end < start) return null
  let raw: unknown
  try {
    raw = JSON.parse(text.slice(start, end + 1))
  } catch {
    return null
  }
  if (!isRecord(raw) || !Array.isArray(raw.nodes)) return null
  const doc = emptyGraph()
  const idOf = new Map<string, string>()
  for (const n of raw.nodes) {
    const name = isRecord(n) ? label(n.label) : ''
    if (!name || idOf.has(name)) continue
    const id = makeId()
    idOf.set(name, id)
    doc.nodes.push({ id, label: name })
  }
  if (doc.nodes.length === 0) return null
  for (const e of Array.isArray(raw.edges) ? raw.edges : []) {
    if (!isRecord(e)) continue
    const a = idOf.get(label(e.source))
    const b = idOf.get(label(e.target))
    if (a && b) addEdge(doc, a, b)
  }
  return doc
}
