// Records of the docs hub commands.

export interface DocEntry {
  path: string
  name: string
  mtime: number
  size: number
  from_ai_dir: boolean
  date_key: string
  category: string | null
}

export type KnowledgeKey = 'req' | 'exa' | 'res' | 'err'

export interface DocsHubState {
  knowledge_dirs: [KnowledgeKey, string][]
  ai_tool_dirs: string
  show_ai_tool_docs: boolean
  default_group: string
  agents_target: string
  rule_extra: string
  ignored_count: number
}

export interface DocsScanResult {
  entries: DocEntry[]
  categories: string[]
  state: DocsHubState
}

/** The fields `docs_update_settings` takes; each is optional. */
export interface DocsSettingsPatch {
  knowledge_dirs?: [string, string][]
  ai_tool_dirs?: string
  show_ai_tool_docs?: boolean
  default_group?: string
  agents_target?: string
  rule_extra?: string
  categories?: string[]
}

export type QuickOp = 'summarize' | 'translate' | 'polish' | 'outline' | 'todos'

export interface ClassifyProgress {
  done: number
  total: number
}
