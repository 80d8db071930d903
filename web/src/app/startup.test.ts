import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { NoteRecord } from '../api/types'
import { setTransport } from '../api/transport'
import { defaultSettings, useSettingsStore } from '../stores/settings'
import { useNotesIndexStore } from '../stores/notesIndex'
import { useSyncStore } from '../stores/sync'
import { useUiStore } from '../stores/ui'
import { useVaultStore } from '../stores/vault'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { noteListOf } from '../test/noteList'
import { handleVaultChanged, startPage, SYNC_CHECK_MS } from './startup'

const note = (path: string) => ({ path, title: path, aliases: [], tags: [], headings: [], links: [], block_ids: [], mtime: 0, size: 0 }) as NoteRecord

let fake: FakeTransport
let stop: (() => void) | null = null

function backEnd(settings: Partial<ReturnType<typeof defaultSettings>>, openable: string[]): FakeTransport {
  return installFakeTransport()
    .reply('get_settings', { ...defaultSettings(), ...settings })
    .reply('snippet_files', [])
    .reply('list_dir', [])
    .reply('list_vaults', [])
    .reply('open_vault', ({ path }) => {
      if (!openable.includes(path as string)) throw `路径不存在：${String(path)}`
      return { root: path, notes: [note('a.md')] }
    })
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  stop?.()
  stop = null
  setTransport(null)
  vi.useRealTimers()
})

describe('start-up', () => {
  it('offers a pending file before reopening the last vault', async () => {
    fake = backEnd({ last_vault: '/v' }, ['/v']).reply('get_pending_file', '/docs/plan.md')
    stop = await startPage()
    expect(useUiStore().openWithPath).toBe('/docs/plan.md')
    expect(fake.callsOf('open_vault')).toEqual([])
    expect(useVaultStore().opened).toBe(false)
  })

  it('reopens the last vault', async () => {
    fake = backEnd({ last_vault: '/v' }, ['/v'])
    stop = await startPage()
    expect(useVaultStore().root).toBe('/v')
    expect(useNotesIndexStore().notes.map((n) => n.path)).toEqual(['a.md'])
  })

  it('takes the vault the back end has open instead of opening it again', async () => {
    fake = backEnd({ last_vault: '/other' }, ['/other', '/served'])
      .reply('get_vault_root', '/served')
      .reply('get_note_list', noteListOf('b.md', 'c.md'))
      .reply('get_tags', [{ tag: 't', count: 2 }])
    stop = await startPage()
    expect(fake.callsOf('open_vault')).toEqual([])
    // The lean list only: whole records wait until a view asks for them.
    expect(fake.callsOf('get_all_notes')).toEqual([])
    expect(useNotesIndexStore().complete).toBe(false)
    expect(useVaultStore().root).toBe('/served')
    expect(useVaultStore().opened).toBe(true)
    expect(useNotesIndexStore().notes.map((n) => n.path)).toEqual(['b.md', 'c.md'])
    expect(useNotesIndexStore().tags).toEqual([{ tag: 't', count: 2 }])
    expect(useSettingsStore().data.last_vault).toBe('/served')
    // The back end answers in arrival order: the explorer's listing first, the
    // tags (a panel not shown at start) behind the note list.
    const order = fake.calls.map((c) => c.cmd).filter((c) => ['list_dir', 'get_tags', 'get_note_list'].includes(c))
    expect(order.slice(0, 3)).toEqual(['list_dir', 'get_note_list', 'get_tags'])
  })

  it('asks for a served vault while the settings and the root are on their way, and shows it only once they are in', async () => {
    let settingsIn: (value: unknown) => void = () => {}
    let rootIn: (value: unknown) => void = () => {}
    fake = backEnd({}, [])
      .reply('get_settings', () => new Promise((resolve) => (settingsIn = resolve)))
      .reply('get_vault_root', () => new Promise((resolve) => (rootIn = resolve)))
      .reply('list_dir', [{ name: 'a.md', path: 'a.md', is_dir: false, kind: 'md' }])
      .reply('get_note_list', noteListOf('a.md'))
    const started = startPage()
    await vi.waitFor(() => expect(fake.callsOf('get_tags')).toHaveLength(1))
    // The settings go first, the tags last; nothing waited for an answer.
    expect(fake.calls.map((c) => c.cmd).filter((c) => c !== 'get_config_dirs')).toEqual([
      'get_settings', 'get_pending_file', 'get_vault_root', 'list_dir', 'get_note_list', 'get_tags',
    ])
    rootIn('/served')
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(useVaultStore().opened).toBe(false)
    settingsIn({ ...defaultSettings(), language: 'en', last_vault: '/old' })
    stop = await started
    expect(useVaultStore().opened).toBe(true)
    expect(useVaultStore().dirCache['']).toHaveLength(1)
    // The settings that arrived late do not undo the vault the page shows.
    expect(useSettingsStore().data.last_vault).toBe('/served')
    expect(useSettingsStore().data.language).toBe('en')
  })

  it('finishes with the note list and fills in the tags, git marks and vault list after', async () => {
    let tagsIn: (value: unknown) => void = () => {}
    fake = backEnd({}, [])
      .reply('get_vault_root', '/served')
      .reply('get_note_list', noteListOf('a.md'))
      .reply('get_tags', () => new Promise((resolve) => (tagsIn = resolve)))
      .reply('git_status', { branch: 'main', files: [{ path: 'a.md', status: 'M' }] })
    stop = await startPage()
    expect(useNotesIndexStore().notes.map((n) => n.path)).toEqual(['a.md'])
    expect(useNotesIndexStore().tags).toEqual([])
    tagsIn([{ tag: 't', count: 1 }])
    await vi.waitFor(() => expect(useNotesIndexStore().tags).toEqual([{ tag: 't', count: 1 }]))
    await vi.waitFor(() => expect(useVaultStore().gitFiles).toEqual({ 'a.md': 'M' }))
  })

  it('drops tags that arrive after the vault was closed', async () => {
    let tagsIn: (value: unknown) => void = () => {}
    fake = backEnd({}, [])
      .reply('get_vault_root', '/served')
      .reply('close_vault', null)
      .reply('get_tags', () => new Promise((resolve) => (tagsIn = resolve)))
    stop = await startPage()
    await useVaultStore().close()
    tagsIn([{ tag: 'stale', count: 1 }])
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(useNotesIndexStore().tags).toEqual([])
  })

  it.each([
    ['no vault is open', (f: FakeTransport) => f.reply('get_vault_root', '')],
    ['the note list fails', (f: FakeTransport) => f.reply('get_vault_root', '/served').fail('get_note_list', '尚未打开知识库')],
  ])('reopens the last vault when %s', async (_, setUp) => {
    fake = setUp(backEnd({ last_vault: '/v' }, ['/v']))
    stop = await startPage()
    expect(fake.callsOf('open_vault').map((c) => c.args.path)).toEqual(['/v'])
    expect(useVaultStore().root).toBe('/v')
    expect(useNotesIndexStore().notes.map((n) => n.path)).toEqual(['a.md'])
  })

  it('clears and saves a last vault that cannot be opened', async () => {
    fake = backEnd({ last_vault: '/gone' }, [])
    stop = await startPage()
    expect(useVaultStore().opened).toBe(false)
    expect(useSettingsStore().data.last_vault).toBeNull()
    expect((fake.callsOf('save_settings').at(-1)?.args.settings as { last_vault: unknown }).last_vault).toBeNull()
  })

  it('shows the open-with choice for a file handed over later', async () => {
    fake = backEnd({}, [])
    stop = await startPage()
    fake.emit('os-open-file', '/x/y.canvas')
    expect(useUiStore().openWithPath).toBe('/x/y.canvas')
  })

  it('checks every 60 seconds and syncs only when due', async () => {
    vi.useFakeTimers()
    fake = backEnd({ last_vault: '/v', sync_interval_minutes: 5, active_mcp: null }, ['/v'])
    stop = await startPage()
    await vi.advanceTimersByTimeAsync(SYNC_CHECK_MS)
    expect(fake.callsOf('mcp_sync')).toHaveLength(0)

    useSettingsStore().data.active_mcp = 'files'
    await vi.advanceTimersByTimeAsync(SYNC_CHECK_MS - 1)
    expect(fake.callsOf('mcp_sync')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(fake.callsOf('mcp_sync')).toHaveLength(1)

    // Still running (no done event yet): the next tick starts nothing.
    await vi.advanceTimersByTimeAsync(SYNC_CHECK_MS)
    expect(fake.callsOf('mcp_sync')).toHaveLength(1)
    fake.emit('mcp-sync-done', { uploaded: ['a'], downloaded: [], skipped: [], errors: [], remote_files: 3, local_files: 2 })
    expect(useSyncStore().lastReport).toBe('同步完成：上传 1 · 下载 0 · 失败 0（本地 2 / 云端 3）')
    await vi.advanceTimersByTimeAsync(SYNC_CHECK_MS)
    expect(fake.callsOf('mcp_sync')).toHaveLength(2)
  })
})

describe('vault-changed', () => {
  it('merges notes, refreshes cached parent listings and tells the canvas and graph views', async () => {
    fake = backEnd({ last_vault: '/v' }, ['/v']).reply('list_dir', [])
    stop = await startPage()
    const vault = useVaultStore()
    await vault.loadDir('boards')
    fake.calls.length = 0
    const seen: string[] = []
    const onCanvas = (e: Event) => seen.push(`canvas:${(e as CustomEvent).detail}`)
    const onGraph = (e: Event) => seen.push(`graph:${(e as CustomEvent).detail}`)
    window.addEventListener('odx-canvas-changed', onCanvas)
    window.addEventListener('odx-graph-changed', onGraph)
    const gitSoon = vi.spyOn(vault, 'refreshGitSoon')
    try {
      fake.emit('vault-changed', {
        updated: [note('new.md')],
        removed: ['a.md'],
        canvas_changed: ['boards/b.canvas'],
        graph_changed: ['g.graph'],
        code_changed: [],
      })
      await vi.waitFor(() => expect(fake.callsOf('list_dir').length).toBeGreaterThanOrEqual(2))
    } finally {
      window.removeEventListener('odx-canvas-changed', onCanvas)
      window.removeEventListener('odx-graph-changed', onGraph)
    }
    expect(useNotesIndexStore().notes.map((n) => n.path)).toEqual(['new.md'])
    expect(seen).toEqual(['canvas:boards/b.canvas', 'graph:g.graph'])
    expect(new Set(fake.callsOf('list_dir').map((c) => c.args.path))).toEqual(new Set([null, 'boards']))
    expect(gitSoon).toHaveBeenCalledTimes(1)
  })

  it('leaves git alone when only canvases changed', async () => {
    fake = backEnd({}, [])
    const vault = useVaultStore()
    const gitSoon = vi.spyOn(vault, 'refreshGitSoon')
    await handleVaultChanged({ updated: [], removed: [], canvas_changed: ['c.canvas'], graph_changed: [], code_changed: [] })
    expect(gitSoon).not.toHaveBeenCalled()
  })
})
