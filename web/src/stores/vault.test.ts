import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { defaultSettings, useSettingsStore } from './settings'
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
