// MCP server configurations as the settings pane edits them: the stored
// record with its defaults, and the text forms of arguments and environment.

export const TOOL_OPS = ['list', 'download', 'upload', 'delete', 'mkdir'] as const
export type ToolOp = (typeof TOOL_OPS)[number]
export type McpToolMap = Record<ToolOp, string | null>

// A type alias, not an interface, so that it fits the settings record's
// loosely typed `mcp_configs` elements.
export type McpServerConfig = {
  name: string
  command: string
  args: string[]
  env: Record<string, string>
  enabled: boolean
  tool_map: McpToolMap
}

export interface McpTool {
  name: string
  description: string
}

export interface McpTestResult {
  ok: boolean
  server_name: string
  tools: McpTool[]
  error: string
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

/** A stored (possibly partial) record with every missing field at its default. */
export function normalizeConfig(raw: unknown): McpServerConfig {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>
  const map = (r.tool_map && typeof r.tool_map === 'object' ? r.tool_map : {}) as Record<string, unknown>
  const env: Record<string, string> = {}
  if (r.env && typeof r.env === 'object')
    for (const [k, v] of Object.entries(r.env as Record<string, unknown>)) if (typeof v === 'string') env[k] = v
  const tool_map = {} as McpToolMap
  for (const op of TOOL_OPS) tool_map[op] = typeof map[op] === 'string' ? (map[op] as string) : null
  return {
    name: text(r.name),
    command: text(r.command),
    args: Array.isArray(r.args) ? r.args.filter((a): a is string => typeof a === 'string') : [],
    env,
    enabled: r.enabled !== false,
    tool_map,
  }
}

/** Arguments typed in one field, split on white space. */
export function splitArgs(line: string): string[] {
  return line.split(/\s+/).filter(Boolean)
}

/** Environment lines "NAME=value", split at the first "="; blank lines and empty names are dropped. */
export function parseEnvLines(lines: string): Record<string, string> {
  const env: Record<string, string> = {}
  for (const raw of lines.split(/\r?\n/)) {
    const eq = raw.indexOf('=')
    const name = (eq < 0 ? raw : raw.slice(0, eq)).trim()
    if (!name) continue
    env[name] = eq < 0 ? '' : raw.slice(eq + 1)
  }
  return env
}

export function formatEnvLines(env: Record<string, string>): string {
  return Object.entries(env)
    .map(([k, v]) => `${k}=${v}`)
    .join('\n')
}

/** The form's text fields, one per editable part of a configuration. */
export interface McpDraft {
  name: string
  command: string
  args: string
  env: string
  enabled: boolean
  tools: Record<ToolOp, string>
}

export function draftOf(config: McpServerConfig): McpDraft {
  const tools = {} as Record<ToolOp, string>
  for (const op of TOOL_OPS) tools[op] = config.tool_map[op] ?? ''
  return {
    name: config.name,
    command: config.command,
    args: config.args.join(' '),
    env: formatEnvLines(config.env),
    enabled: config.enabled,
    tools,
  }
}

/** The record a draft stands for; an empty tool field means "find it by keywords". */
export function configOf(draft: McpDraft): McpServerConfig {
  const tool_map = {} as McpToolMap
  for (const op of TOOL_OPS) tool_map[op] = draft.tools[op].trim() || null
  return {
    name: draft.name.trim(),
    command: draft.command.trim(),
    args: splitArgs(draft.args),
    env: parseEnvLines(draft.env),
    enabled: draft.enabled,
    tool_map,
  }
}
