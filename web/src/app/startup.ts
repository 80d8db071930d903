// What the page does when it mounts, in order: settings and event bindings,
// snippets, the sync timer, back-end event handling, then a pending file, the
// vault the back end already has open, or the last vault.
import type { InjectionKey } from 'vue'
import * as api from '../api/commands'
import { onOsOpenFile, onVaultChanged, type Unsubscribe } from '../api/events'
import type { VaultChange } from '../api/types'
import { parentOf } from '../lib/paths'
import { useAgentStore } from '../stores/agent'
import { useConsoleStore } from '../stores/console'
import { useNotesIndexStore } from '../stores/notesIndex'
import { useSettingsStore } from '../stores/settings'
import { applySnippets, SNIPPETS_CHANGED_EVENT } from '../stores/snippets'
import { useSyncStore } from '../stores/sync'
import { useUiStore } from '../stores/ui'
import { useVaultStore, type ServedRequests } from '../stores/vault'

/** The running start-up, begun before the page is mounted; resolves with its undo function. */
export const STARTED: InjectionKey<Promise<() => void>> = Symbol('odx-started')

export const SYNC_CHECK_MS = 60_000
export const CANVAS_CHANGED_EVENT = 'odx-canvas-changed'
export const GRAPH_CHANGED_EVENT = 'odx-graph-changed'

/** Starts a sync when one is due: an interval is set, a vault is open, none runs and a server is chosen. */
export function syncDue(): boolean {
  const settings = useSettingsStore().data
  return (
    Number(settings.sync_interval_minutes) > 0 &&
    useVaultStore().opened &&
    !useSyncStore().running &&
    Boolean(settings.active_mcp)
  )
}

/** One paths per distinct parent folder, so each folder is listed once. */
function onePerFolder(paths: string[]): string[] {
  const seen = new Map<string, string>()
  for (const path of paths) if (!seen.has(parentOf(path))) seen.set(parentOf(path), path)
  return [...seen.values()]
}

/** Applies a "vault-changed" batch to the stores and tells the canvas and graph views. */
export async function handleVaultChanged(payload: unknown): Promise<void> {
  const change = (payload ?? {}) as Partial<VaultChange>
  const updated = (change.updated ?? []).map((n) => n.path)
  const removed = change.removed ?? []
  const canvas = change.canvas_changed ?? []
  const graph = change.graph_changed ?? []
  const code = change.code_changed ?? []
  const vault = useVaultStore()
  const work: Promise<unknown>[] = [useNotesIndexStore().applyVaultChanged(change)]
  if (code.length || updated.length || removed.length) vault.refreshGitSoon()
  for (const path of onePerFolder([...updated, ...removed, ...canvas, ...graph]))
    work.push(vault.refreshParents(path))
  for (const path of canvas) window.dispatchEvent(new CustomEvent(CANVAS_CHANGED_EVENT, { detail: path }))
  for (const path of graph) window.dispatchEvent(new CustomEvent(GRAPH_CHANGED_EVENT, { detail: path }))
  await Promise.all(work)
}

/** A file handed over at launch and the vault the back end has open, asked for at once. */
async function launchState(): Promise<{ pending: string | null; root: string }> {
  const [pending, root] = await Promise.all([
    api.getPendingFile().catch(() => null),
    api.getVaultRoot().catch(() => ''),
  ])
  return { pending: typeof pending === 'string' && pending ? pending : null, root: typeof root === 'string' ? root : '' }
}

/**
 * Takes the vault the back end already has open (`root`) instead of opening
 * it again, from `requests` already sent, showing it once `ready` (the
 * settings) is in; false when none is open (or it cannot be shown), so the
 * caller goes on to the last vault.
 */
export async function adoptOpenVault(
  root: string,
  ready: Promise<unknown> = Promise.resolve(),
  requests?: ServedRequests,
): Promise<boolean> {
  if (!root) return false
  try {
    await useVaultStore().adopt(root, ready, requests)
    return true
  } catch (error) {
    console.warn(`the open vault could not be shown: ${String(error)}`)
    return false
  }
}

/** Reopens `last_vault`; one that fails is cleared and the settings saved. */
export async function reopenLastVault(): Promise<void> {
  const settings = useSettingsStore()
  const last = settings.data.last_vault
  if (!last || useVaultStore().opened) return
  try {
    await useVaultStore().open(last)
  } catch (error) {
    console.warn(`the last vault could not be opened: ${String(error)}`)
    settings.data.last_vault = null
    try {
      await settings.persist()
    } catch (saveError) {
      console.error('settings could not be saved', saveError)
    }
  }
}

/** Runs the start-up; returns the function that undoes its subscriptions and timers. */
export async function startPage(): Promise<() => void> {
  const settings = useSettingsStore()
  const ui = useUiStore()
  const subscriptions: Unsubscribe[] = [
    onVaultChanged((payload) => {
      handleVaultChanged(payload).catch((error) => console.warn('vault change not applied', error))
    }),
    onOsOpenFile((payload) => {
      if (typeof payload === 'string' && payload) ui.openWithPath = payload
    }),
  ]
  useSyncStore().init()
  useAgentStore().bindEvents()
  useConsoleStore().bindEvents()

  // Nothing here waits for an answer it does not need: the settings, the
  // launch state and what a served vault's workspace shows are asked for at
  // once, in the order the back end should answer them; the vault shows once
  // the settings are in.
  const settingsLoaded = settings.init()
  const launch = launchState()
  const served = useVaultStore().askOpenVault()
  const adopted = launch.then(({ pending, root }) => (pending ? false : adoptOpenVault(root, settingsLoaded, served)))

  await settingsLoaded
  void applySnippets()
  const reapply = () => void applySnippets()
  window.addEventListener(SNIPPETS_CHANGED_EVENT, reapply)

  const timer = setInterval(() => {
    if (syncDue()) void useSyncStore().syncNow()
  }, SYNC_CHECK_MS)

  const dispose = () => {
    clearInterval(timer)
    window.removeEventListener(SNIPPETS_CHANGED_EVENT, reapply)
    for (const off of subscriptions) off()
    useSyncStore().dispose()
  }

  const { pending } = await launch
  if (pending) {
    ui.openWithPath = pending
    return dispose
  }
  if (!(await adopted)) await reopenLastVault()
  return dispose
}
