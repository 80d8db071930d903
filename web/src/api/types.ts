// Shapes of the back end's answers that the page relies on.

export interface McpConfig {
  [key: string]: unknown
}

export interface CssSnippetState {
  name: string
  enabled: boolean
}

export interface AppSettings {
  theme: string
  attachments_dir: string
  templates_dir: string
  daily_dir: string
  daily_format: string
  daily_template: string | null
  daily_tag: string
  last_vault: string | null
  mcp_configs: McpConfig[]
  active_mcp: string | null
  sync_interval_minutes: number
  css_snippets: CssSnippetState[]
  ai_provider: string
  ai_base_url: string
  ai_api_key: string
  ai_model: string
  language: string
  font_scale: string
  log_template: string
  log_templates_dir: string
  log_template_name: string
  jdk_path: string
  maven_path: string
  node_path: string
  git_path: string
}

export interface VaultEntry {
  path: string
  name: string
  last_opened: string
}

export type NoteMeta = Record<string, unknown>

export interface OpenResult {
  root: string
  notes: NoteMeta[]
}

export interface ConfigDirs {
  config_dir: string
  snippets_dir: string
}

export interface ResolvedLink {
  path: string | null
  ambiguous: boolean
}

export interface ChatMessage {
  role: string
  content: string
  [key: string]: unknown
}
