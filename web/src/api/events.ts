// Subscriptions to back-end events. Each returns its own unsubscribe.
import { listen } from './transport'

export type Unsubscribe = () => void
type Handler<T = unknown> = (payload: T) => void

function on<T>(event: string, handler: Handler<T>): Unsubscribe {
  return listen(event, (payload) => handler(payload as T))
}

export const onAgentDelta = (h: Handler) => on('agent-delta', h)
export const onAgentDone = (h: Handler) => on('agent-done', h)
export const onAgentError = (h: Handler) => on('agent-error', h)
export const onConsoleOutput = (h: Handler) => on('console-output', h)
export const onConsoleExit = (h: Handler) => on('console-exit', h)
export const onDocsClassifyProgress = (h: Handler) => on('docs-classify-progress', h)
export const onOsOpenFile = (h: Handler) => on('os-open-file', h)
export const onVaultChanged = (h: Handler) => on('vault-changed', h)
export const onMcpSyncProgress = (h: Handler) => on('mcp-sync-progress', h)
export const onMcpSyncDone = (h: Handler) => on('mcp-sync-done', h)
export const onMcpSyncError = (h: Handler) => on('mcp-sync-error', h)
/** Progress of a vault being opened: {phase, done}. */
export const onVaultOpenProgress = (h: Handler) => on('vault-open-progress', h)
