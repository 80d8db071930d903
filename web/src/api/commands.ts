// One typed wrapper per back-end command. Each sends exactly the command's
// argument keys; an absent optional argument is sent as null.
import type { DocsScanResult, DocsSettingsPatch, QuickOp } from './docsTypes'
import { expandNoteList } from './noteList'
import { invoke } from './transport'
import type {
  AppSettings,
  Backlink,
  ChatMessage,
  CodeLink,
  ConfigDirs,
  ContentHit,
  DirItem,
  DocsMovePlan,
  FileHit,
  FileStamp,
  LinkUpdate,
  GitStatus,
  McpConfig,
  McpSyncResult,
  NoteEntry,
  NoteRecord,
  NoteSummary,
  OpenFileResult,
  OpenResult,
  ResolvedLink,
  SymbolHit,
  TagCount,
  TextHit,
  ToolchainResult,
  VaultEntry,
} from './types'

type Opt<T> = T | null | undefined

function call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke(cmd, args) as Promise<T>
}

function opt<T>(value: Opt<T>): T | null {
  return value ?? null
}

// agent
export const agentCancel = (id: number) => call<void>('agent_cancel', { id })
export const agentChatStream = (messages: ChatMessage[], system: string) =>
  call<number>('agent_chat_stream', { messages, system })
export const agentKillCommand = (id: number) => call<void>('agent_kill_command', { id })
export const agentRunCommand = (command: string) => call<number>('agent_run_command', { command })
export const agentSessionDelete = (id: string) => call<void>('agent_session_delete', { id })
export const agentSessionLoad = (id: string) => call('agent_session_load', { id })
export const agentSessionSave = (session: Record<string, unknown>) =>
  call('agent_session_save', { session })
export const agentSessionsList = () => call<unknown[]>('agent_sessions_list')
export const aiChat = (prompt: string, system?: Opt<string>) =>
  call<string>('ai_chat', { prompt, system: opt(system) })

// vaults
export const closeVault = () => call<void>('close_vault')
export const createVault = (path: string) => call<OpenResult>('create_vault', { path })
export const forgetVault = (path: string) => call<void>('forget_vault', { path })
export const getVaultRoot = () => call<string>('get_vault_root')
export const listVaults = () => call<VaultEntry[]>('list_vaults')
export const openAsTemp = (path: string) => call<OpenFileResult>('open_as_temp', { path })
export const openPathFromOs = (path: string) => call<OpenFileResult>('open_path_from_os', { path })
export const openVault = (path: string) => call<OpenResult>('open_vault', { path })

// code index
export const codeFileSearch = (query: string, limit?: Opt<number>) =>
  call<FileHit[]>('code_file_search', { query, limit: opt(limit) })
export const codeFileSymbols = (path: string) => call<unknown[]>('code_file_symbols', { path })
export const codeSymbolSearch = (query: string, kinds?: Opt<string[]>, limit?: Opt<number>) =>
  call<SymbolHit[]>('code_symbol_search', { query, kinds: opt(kinds), limit: opt(limit) })
export const codeTextSearch = (query: string, caseSensitive?: Opt<boolean>, maxResults?: Opt<number>) =>
  call<TextHit[]>('code_text_search', {
    query,
    caseSensitive: opt(caseSensitive),
    maxResults: opt(maxResults),
  })

// files and notes
export const createFolder = (parent: Opt<string>, name: string) =>
  call<string>('create_folder', { parent: opt(parent), name })
export const createNote = (folder: Opt<string>, title: string, content?: Opt<string>) =>
  call<string>('create_note', { folder: opt(folder), title, content: opt(content) })
export const deleteFiles = (paths: string[]) => call<string[]>('delete_files', { paths })
export const deletePath = (path: string) => call<void>('delete_path', { path })
export const duplicateFile = (path: string) => call<string>('duplicate_file', { path })
export const getAllNotes = () => call<NoteRecord[]>('get_all_notes')
export const getNoteList = async (): Promise<NoteEntry[]> => expandNoteList(await call('get_note_list'))
export const getBacklinks = (path: string) => call<Backlink[]>('get_backlinks', { path })
export const getTags = () => call<TagCount[]>('get_tags')
export const importFiles = (folder: Opt<string>, paths: string[]) =>
  call<string[]>('import_files', { folder: opt(folder), paths })
export const listAllFilesWithMtime = () => call<FileStamp[]>('list_all_files_with_mtime')
export const listDir = (path?: Opt<string>) => call<DirItem[]>('list_dir', { path: opt(path) })
export const pathExists = (path: string) => call<boolean>('path_exists', { path })
export const readExternalBinary = (path: string) => call<number[]>('read_external_binary', { path })
export const readTextFile = (path: string) => call<string>('read_text_file', { path })
export const rebuildIndex = () => call<NoteRecord[]>('rebuild_index')
export const renamePath = (path: string, newName: string) =>
  call<string>('rename_path', { path, newName })
export const renameWithLinks = (path: string, newName: string, dryRun: boolean) =>
  call<LinkUpdate>('rename_with_links', { path, newName, dryRun })
/** `linksOnly`: the heading line is already changed (in the editor); only the links follow. */
export const renameHeading = (path: string, oldHeading: string, newHeading: string, dryRun: boolean, linksOnly = false) =>
  call<LinkUpdate>('rename_heading', { path, oldHeading, newHeading, dryRun, linksOnly })
export const resolveCodeLink = (target: string) => call<CodeLink | null>('resolve_code_link', { target })
export const resolveLink = (target: string) => call<ResolvedLink>('resolve_link', { target })
export const saveImage = (data: Uint8Array | number[], ext: string) =>
  call<string>('save_image', { data: Array.from(data), ext })
export const searchByTag = (tag: string) => call<NoteSummary[]>('search_by_tag', { tag })
export const searchContent = (query: string) => call<ContentHit[]>('search_content', { query })
export const searchFiles = (query: string) => call<NoteSummary[]>('search_files', { query })
export const writeExternal = (path: string, content: string) =>
  call<void>('write_external', { path, content })
/** `expectedHash`: write only while the file on disk still has this content version (see contentVersion). */
export const writeTextFile = (path: string, content: string, expectedHash: string | null = null) =>
  call<void>('write_text_file', { path, content, expectedHash })

// snippets
export const createSnippetFile = (name: string) => call<void>('create_snippet_file', { name })
export const deleteSnippetFile = (name: string) => call<void>('delete_snippet_file', { name })
export const readSnippetFile = (name: string) => call<string>('read_snippet_file', { name })
export const snippetFiles = () => call<string[]>('snippet_files')

// docs hub
export const docsAiClassify = (paths: string[]) => call<number>('docs_ai_classify', { paths })
export const docsGenerateAgents = () => call<string>('docs_generate_agents')
export const docsIgnore = (paths: string[]) => call<void>('docs_ignore', { paths })
export const docsMove = (paths: string[], category: string) =>
  call<[string, string][]>('docs_move', { paths, category })
export const docsMovePlan = (paths: string[], category: string) =>
  call<DocsMovePlan>('docs_move_plan', { paths, category })
export const docsQuickOp = (path: string, op: QuickOp) => call<string>('docs_quick_op', { path, op })
export const docsScan = () => call<DocsScanResult>('docs_scan')
export const docsSetMapping = (mapping: Record<string, string>) => call<void>('docs_set_mapping', { mapping })
export const docsUnignore = (path?: Opt<string>) => call<void>('docs_unignore', { path: opt(path) })
export const docsUpdateSettings = (settings: DocsSettingsPatch) => call<void>('docs_update_settings', { settings })
export const docsZip = (entries: [string, string][]) => call<string>('docs_zip', { entries })

// settings and configuration
export const getConfigDirs = () => call<ConfigDirs>('get_config_dirs')
export const getPendingFile = () => call<string | null>('get_pending_file')
export const getSettings = () => call<AppSettings>('get_settings')
export const saveSettings = (settings: AppSettings) => call<void>('save_settings', { settings })

// git
export const gitDayCommits = (date: string) =>
  call<{ hash: string; time: string; subject: string; files: string[] }[]>('git_day_commits', { date })
export const gitDiff = (path: string) => call<string>('git_diff', { path })
export const gitLog = (limit?: Opt<number>) => call<unknown[]>('git_log', { limit: opt(limit) })
export const gitStatus = () => call<GitStatus>('git_status')
export const gitTags = () => call<string[]>('git_tags')

// maven, packaging and toolchains
export const mavenApplyExclusion = (
  depGroup: string,
  depArtifact: string,
  exclGroup: string,
  exclArtifact: string,
) => call('maven_apply_exclusion', { depGroup, depArtifact, exclGroup, exclArtifact })
export const mavenDepTree = () => call('maven_dep_tree')
export const pkgBaselines = () => call<{ tags: string[]; commits: unknown[] }>('pkg_baselines')
export const pkgBuild = (baseline: string, template: string) =>
  call('pkg_build', { baseline, template })
export const pkgHistory = () => call<unknown[]>('pkg_history')
export const toolchainDetect = (kind: string, prefer?: Opt<string>) =>
  call<ToolchainResult>('toolchain_detect', { kind, prefer: opt(prefer) })

// MCP
export const mcpSync = () => call<McpSyncResult>('mcp_sync')
export const mcpTest = (config: McpConfig) => call('mcp_test', { config })

// desktop integration
export const openDefaultAppsSettings = () => call<void>('open_default_apps_settings')
export const registerContextMenu = () => call<void>('register_context_menu')
export const unregisterContextMenu = () => call<void>('unregister_context_menu')
