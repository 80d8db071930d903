import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { defaultSettings, useSettingsStore } from './settings'
import { useEditorStore } from './editor'
import { useNotesIndexStore } from './notesIndex'
import { useUiStore } from './ui'
import { useVaultStore } from './vault'

let fake: FakeTransport
let vaults: { path: string; name: string; last_opened: string }[]

beforeEach(async () => {
  setActivePinia(createPinia())
  vaults = [
    { path: '/home/me/notes', name: 'notes', last_opened: '2024-01-02T03:04:05+08:00' },
    { path: '/home/me/work', name: 'work', last_opened: '2024-01-01T00:00:00+08:00' },
  ]
  fake = installFakeTransport()
    .reply('get_settings', defaultSettings())
    .reply('list_vaults', () => vaults)
    .reply('forget_vault', ({ path }) => {
      vaults = vaults.filter((v) => v.path !== path)
    })
    .reply('open_vault', ({ path }) => {
      if (path !== '/home/me/notes') throw `路径不存在：${String(path)}`
      return { root: path, notes: [{ path: 'a.md' }, { path: 'b.md' }] }
    })
    .reply('create_vault', ({ path }) => ({ root: path, notes: [{ path: 'welcome.md' }] }))
  await useSettingsStore().init()
})

afterEach(() => setTransport(null))

describe('vault store', () => {
  it('opens a vault and closes it again', async () => {
    const vault = useVaultStore()
    const settings = useSettingsStore()
    expect([vault.opened, vault.root, vault.noteCount]).toEqual([false, '', 0])

    await vault.open('/home/me/notes')
    expect([vault.opened, vault.root, vault.noteCount]).toEqual([true, '/home/me/notes', 2])
    expect(settings.data.last_vault).toBe('/home/me/notes')
    expect(fake.callsOf('open_vault').map((c) => c.args)).toEqual([{ path: '/home/me/notes' }])

    await vault.close()
    expect([vault.opened, vault.root, vault.noteCount]).toEqual([false, '', 0])
    expect(fake.callsOf('close_vault').map((c) => c.args)).toEqual([{}])
    expect(fake.callsOf('save_settings')).toEqual([])
  })

  it('creates a vault', async () => {
    const vault = useVaultStore()
    await vault.create('/home/me/new')
    expect([vault.opened, vault.root, vault.noteCount]).toEqual([true, '/home/me/new', 1])
    expect(fake.callsOf('create_vault').map((c) => c.args)).toEqual([{ path: '/home/me/new' }])
  })

  it('stays closed and rejects with the message when opening fails', async () => {
    const vault = useVaultStore()
    await expect(vault.open('/missing')).rejects.toBe('路径不存在：/missing')
    expect([vault.opened, vault.root]).toEqual([false, ''])
    expect(useSettingsStore().data.last_vault).toBeNull()
  })

  it('forgets a vault and reloads the list', async () => {
    const vault = useVaultStore()
    await vault.loadVaultList()
    expect(vault.vaultList.map((v) => v.path)).toEqual(['/home/me/notes', '/home/me/work'])

    await vault.forget('/home/me/notes')
    expect(fake.callsOf('forget_vault').map((c) => c.args)).toEqual([{ path: '/home/me/notes' }])
    expect(fake.calls.map((c) => c.cmd).slice(-2)).toEqual(['forget_vault', 'list_vaults'])
    expect(vault.vaultList.map((v) => v.path)).toEqual(['/home/me/work'])
  })

  it('refreshes the note count of the open vault', async () => {
    const vault = useVaultStore()
    await vault.refreshNoteCount()
    expect(fake.callsOf('get_all_notes')).toHaveLength(0)

    await vault.open('/home/me/notes')
    fake.reply('get_all_notes', [{}, {}, {}])
    await vault.refreshNoteCount()
    expect(vault.noteCount).toBe(3)
  })
})

describe('leaving a vault', () => {
  it('writes the pending edits before closing or switching, and opens a new note in front', async () => {
    vi.useFakeTimers()
    const disk: Record<string, string> = { 'a.md': 'alpha' }
    fake
      .reply('read_text_file', ({ path }) => disk[String(path)])
      .reply('write_text_file', ({ path, content }) => {
        disk[String(path)] = String(content)
      })
      .reply('list_dir', () => [])
      .reply('create_note', ({ title }) => `${String(title)}.md`)
    const vault = useVaultStore()
    const editor = useEditorStore()
    const ui = useUiStore()
    try {
      await vault.open('/home/me/notes')
      ui.view = 'graph'
      await vault.newNote(null, 'Fresh')
      expect([ui.view, editor.activePath]).toEqual(['editor', 'Fresh.md'])

      await editor.openNote('a.md')
      editor.setContent('alpha, typed just now')
      await vault.close()
      expect(disk['a.md']).toBe('alpha, typed just now')
      const order = fake.calls.map((c) => c.cmd).filter((c) => c === 'write_text_file' || c === 'close_vault')
      expect(order).toEqual(['write_text_file', 'close_vault'])

      await vault.open('/home/me/notes')
      await editor.openNote('a.md')
      editor.setContent('alpha, before switching')
      await expect(vault.open('/missing')).rejects.toBeTruthy()
      expect(disk['a.md']).toBe('alpha, before switching')
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('vault listings and git', () => {
  const listing = (folder: string | null) => [{ name: 'x', path: folder ? `${folder}/x` : 'x', is_dir: false, kind: 'other' }]

  it('refreshes only cached ancestors of a path, deepest first', async () => {
    fake.reply('list_dir', ({ path }) => listing(path as string | null))
    const vault = useVaultStore()
    await vault.open('/home/me/notes')
    await vault.loadDir('a')
    await vault.loadDir('a/b/c')
    fake.calls.length = 0

    await vault.refreshParents('a/b/c/d/note.md')
    expect(fake.callsOf('list_dir').map((c) => c.args.path)).toEqual(['a/b/c', 'a', null])
    // A cached listing is served without asking again.
    await vault.loadDir('a')
    expect(fake.callsOf('list_dir')).toHaveLength(3)
  })

  it('names a new canvas after the first free name and opens the canvas view', async () => {
    const taken = new Set(['Boards/未命名白板.canvas', 'Boards/未命名白板 2.canvas'])
    fake
      .reply('list_dir', () => [])
      .reply('path_exists', ({ path }) => taken.has(path as string))
    const vault = useVaultStore()
    await vault.open('/home/me/notes')
    const path = await vault.newCanvas('Boards')
    expect(path).toBe('Boards/未命名白板 3.canvas')
    expect(fake.callsOf('path_exists').map((c) => c.args.path)).toEqual([
      'Boards/未命名白板.canvas',
      'Boards/未命名白板 2.canvas',
      'Boards/未命名白板 3.canvas',
    ])
    expect(fake.callsOf('write_text_file')[0].args).toEqual({ path, content: '{"nodes":[],"edges":[]}', expectedHash: null })
    expect(useUiStore().view).toBe('canvas')
    expect(useUiStore().canvasPath).toBe(path)
  })

  it('maps git status to marks, and clears them when git_status rejects', async () => {
    fake.reply('git_status', { is_repo: true, branch: 'main', files: [{ path: 'a.md', status: 'M' }, { path: 'n.md', status: '?' }] })
    const vault = useVaultStore()
    await vault.open('/home/me/notes')
    expect(vault.gitFiles).toEqual({ 'a.md': 'M', 'n.md': '?' })
    expect(vault.gitBranch).toBe('main')

    fake.fail('git_status', '尚未打开工作区')
    await vault.refreshGit()
    expect(vault.gitFiles).toEqual({})
    expect(vault.gitBranch).toBe('')
  })

  it('refreshes git once, 600 ms after the last of several calls', async () => {
    vi.useFakeTimers()
    try {
      const vault = useVaultStore()
      await vault.open('/home/me/notes')
      const before = fake.callsOf('git_status').length
      vault.refreshGitSoon()
      await vi.advanceTimersByTimeAsync(500)
      vault.refreshGitSoon()
      await vi.advanceTimersByTimeAsync(500)
      expect(fake.callsOf('git_status')).toHaveLength(before)
      await vi.advanceTimersByTimeAsync(100)
      expect(fake.callsOf('git_status')).toHaveLength(before + 1)
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('opening a vault with a large note list', () => {
  function deferred<T>() {
    let resolve!: (v: T) => void
    let reject!: (e: unknown) => void
    const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
    return { promise, resolve, reject }
  }
  const root = [{ name: 'a.md', path: 'a.md', is_dir: false, kind: 'md' }]

  it('shows the listing and tags asked for behind the open before the notes arrive', async () => {
    const answer = deferred<unknown>()
    fake
      .reply('open_vault', () => answer.promise)
      .reply('list_dir', root)
      .reply('get_tags', [{ tag: 't', count: 1 }])
    const vault = useVaultStore()
    const opening = vault.open('/big')
    await vi.waitFor(() => expect(vault.opened).toBe(true))
    expect(fake.calls.map((c) => c.cmd).slice(-3)).toEqual(['open_vault', 'list_dir', 'get_tags'])
    expect([vault.root, vault.dirCache[''], vault.opening]).toEqual(['/big', root, null])

    answer.resolve({ root: '/big', notes: [{ path: 'a.md' }] })
    await opening
    expect(vault.noteCount).toBe(1)
    expect(fake.callsOf('list_dir')).toHaveLength(1)
    expect(fake.callsOf('get_tags')).toHaveLength(1)
  })

  // Serve mode sends each command on its own request: the tags asked for behind
  // the open may reach the back end first and get a closed vault's empty list.
  it.each([
    ['shown early', true],
    ['shown after the open', false],
  ])('asks for the tags again when the early answer came before the open (%s)', async (_name, early) => {
    const answer = deferred<unknown>()
    const tags = [{ tag: 't', count: 1 }]
    let tagCalls = 0
    let dirCalls = 0
    fake
      .reply('open_vault', () => answer.promise)
      .reply('list_dir', () => {
        if (!early && dirCalls++ === 0) throw '没有打开的知识库'
        return root
      })
      .reply('get_tags', () => (tagCalls++ === 0 ? [] : tags))
    const vault = useVaultStore()
    const opening = vault.open('/big')
    await vi.waitFor(() => expect(fake.callsOf('get_tags')).toHaveLength(1))
    if (early) await vi.waitFor(() => expect(vault.opened).toBe(true))
    answer.resolve({ root: '/big', notes: [{ path: 'a.md' }] })
    await opening
    expect(useNotesIndexStore().tags).toEqual(tags)
    expect(vault.dirCache['']).toEqual(root)
  })

  it('asks for nothing behind the open while another vault is still open', async () => {
    fake.reply('open_vault', ({ path }) => ({ root: path, notes: [] })).reply('list_dir', root).reply('get_tags', [])
    const vault = useVaultStore()
    await vault.open('/first')
    const answer = deferred<unknown>()
    fake.reply('open_vault', () => answer.promise)
    const before = fake.calls.length
    const opening = vault.open('/second')
    await vi.waitFor(() => expect(fake.callsOf('open_vault')).toHaveLength(2))
    expect(fake.calls.slice(before).map((c) => c.cmd)).not.toContain('get_tags')
    expect(fake.calls.slice(before).map((c) => c.cmd)).not.toContain('list_dir')
    answer.resolve({ root: '/second', notes: [] })
    await opening
    expect(fake.calls.slice(before).map((c) => c.cmd)).toEqual(expect.arrayContaining(['list_dir', 'get_tags']))
  })

  it('goes back to the picker when the open fails after all', async () => {
    const answer = deferred<unknown>()
    fake.reply('open_vault', () => answer.promise).reply('list_dir', root).reply('get_tags', [])
    const vault = useVaultStore()
    const opening = vault.open('/big')
    await vi.waitFor(() => expect(vault.opened).toBe(true))
    answer.reject('索引扫描失败')
    await expect(opening).rejects.toBe('索引扫描失败')
    expect([vault.opened, vault.root, vault.dirCache]).toEqual([false, '', {}])
  })
})

describe('opening a file handed over by the system', () => {
  const cases: [string, boolean, string, string][] = [
    ['/docs/Board.CANVAS', false, 'open_path_from_os', 'canvas'],
    ['/docs/plan.md', true, 'open_as_temp', 'editor'],
  ]
  it.each(cases)('%s (temp %s) uses %s and shows the %s view', async (path, asTemp, cmd, view) => {
    const rel = path.split('/').pop()!
    fake.reply(cmd, { root: '/docs', notes: [], rel }).reply('read_text_file', '# x').reply('list_dir', [])
    const vault = useVaultStore()
    await vault.openFile(path, asTemp)
    expect(fake.callsOf(cmd).map((c) => c.args)).toEqual([{ path }])
    expect([vault.opened, vault.root, useUiStore().view]).toEqual([true, '/docs', view])
    if (view === 'canvas') expect(useUiStore().canvasPath).toBe(rel)
    else expect(useEditorStore().activePath).toBe(rel)
  })
})
