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
  confirm_link_updates: boolean
  /** Tokens one agent session may use before the agent asks whether to go on; 0 = no cap. */
  agent_token_cap: number
}

export interface VaultEntry {
  path: string
  name: string
  last_opened: string
}

export interface Heading {
  level: number
  text: string
  line: number
  [key: string]: unknown
}

export interface NoteLink {
  target: string
  [key: string]: unknown
}

/**
 * One note as the page keeps it: the fields of the note list, and the rest of
 * the record once the whole index has been loaded.
 */
export interface NoteEntry {
  path: string
  title: string
  aliases: string[]
  tags: string[]
  mtime: number
  headings?: Heading[]
  links?: NoteLink[]
  block_ids?: unknown[]
  size?: number
  [key: string]: unknown
}

/** One note of the index, as the back end stores it. */
export interface NoteRecord extends NoteEntry {
  headings: Heading[]
  links: NoteLink[]
  block_ids: unknown[]
  size: number
}

/** Kept for callers that only read a few fields. */
export type NoteMeta = NoteRecord

export interface OpenResult {
  root: string
  notes: NoteRecord[]
}

/** Result of opening a file handed over by the operating system. */
export interface OpenFileResult extends OpenResult {
  rel: string
}

export interface ConfigDirs {
  config_dir: string
  snippets_dir: string
}

export interface ResolvedLink {
  path: string | null
  ambiguous: boolean
}

/** What a rename that keeps links changed (or would change, in a dry run). */
export interface LinkUpdate {
  new_path: string
  changed: { path: string; links: number }[]
  skipped: { path: string; reason: string }[]
}

/** What a docs move would do: the moves and the link updates they bring. */
export interface DocsMovePlan {
  moved: [string, string][]
  changed: { path: string; links: number }[]
  skipped: { path: string; reason: string }[]
}

/** A wiki link that names code: the file and the 1-based line of the symbol. */
export interface CodeLink {
  path: string
  line: number
  kind: string
  name: string
}

export interface ChatMessage {
  role: string
  content: string
  [key: string]: unknown
}

export type FileKind = 'dir' | 'md' | 'canvas' | 'graph' | 'image' | 'other'

export interface DirItem {
  name: string
  path: string
  is_dir: boolean
  kind: FileKind | string
}

export interface FileStamp {
  path: string
  mtime: number
  kind: string
}

export interface TagCount {
  tag: string
  count: number
}

export interface NoteSummary {
  path: string
  title: string
  aliases: string[]
}

export interface Backlink {
  source: string
  source_title: string
  link: NoteLink
}

export interface ContentHit {
  path: string
  title: string
  line: number
  text: string
}

export interface FileHit {
  path: string
  name: string
}

export interface SymbolHit {
  kind: string
  name: string
  line: number
  container: string | null
  path: string
}

export interface TextHit {
  path: string
  line_no: number
  text: string
}

export interface VaultChange {
  updated: NoteRecord[]
  removed: string[]
  canvas_changed: string[]
  graph_changed: string[]
  code_changed: string[]
}

export interface GitStatusEntry {
  path: string
  status: string
}

export interface GitStatus {
  is_repo: boolean
  branch: string
  files: GitStatusEntry[]
}

export interface ToolchainResult {
  kind: string
  found: boolean
  path: string
  version: string
  error: string
}

export interface McpSyncResult {
  uploaded: string[]
  downloaded: string[]
  skipped: string[]
  errors: string[]
  remote_files: number
  local_files: number
}

export interface OpenProgress {
  phase: string
  done: number
}
