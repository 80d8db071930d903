// Finds the tool request in a model reply: the first fenced block, else the
// whole reply when it is a bare JSON object.
export interface ToolRequest {
  tool: string
  args: Record<string, string>
  thought: string
}

const FENCED = /```(?:json)?\s*([\s\S]*?)```/

/** A JSON value as the text a tool receives: null and missing are empty, text stays as it is. */
export function asText(value: unknown): string {
  if (value === null || value === undefined) return ''
  if (typeof value === 'string') return value
  if (typeof value === 'object') return JSON.stringify(value)
  return String(value)
}

function fromCandidate(candidate: string): ToolRequest | null {
  let parsed: unknown
  try {
    parsed = JSON.parse(candidate)
  } catch {
    return null
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return null
  const object = parsed as Record<string, unknown>
  if (typeof object.tool !== 'string') return null
  const args: Record<string, string> = {}
  const raw = object.args
  if (raw && typeof raw === 'object' && !Array.isArray(raw))
    for (const [key, value] of Object.entries(raw)) args[key] = asText(value)
  return { tool: object.tool, args, thought: asText(object.thought) }
}

export function extractToolRequest(reply: string): ToolRequest | null {
  const candidates: string[] = []
  const fenced = FENCED.exec(reply)
  if (fenced) candidates.push(fenced[1])
  const trimmed = reply.trim()
  if (trimmed.startsWith('{')) candidates.push(trimmed)
  for (const candidate of candidates) {
    const request = fromCandidate(candidate)
    if (request) return request
  }
  return null
}
