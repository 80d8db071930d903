import { afterEach, describe, expect, it } from 'vitest'
import * as api from './commands'
import * as events from './events'
import { setTransport } from './transport'
import { installFakeTransport } from '../test/fakeTransport'
import { defaultSettings } from '../stores/settings'

afterEach(() => setTransport(null))

describe('command wrappers', () => {
  const settings = defaultSettings()
  const cases: [string, () => Promise<unknown>, Record<string, unknown>][] = [
    ['close_vault', () => api.closeVault(), {}],
    ['open_vault', () => api.openVault('/v'), { path: '/v' }],
    ['ai_chat', () => api.aiChat('hi'), { prompt: 'hi', system: null }],
    ['ai_chat', () => api.aiChat('hi', 'be brief'), { prompt: 'hi', system: 'be brief' }],
    ['code_symbol_search', () => api.codeSymbolSearch('Foo'), { query: 'Foo', kinds: null, limit: null }],
    ['code_symbol_search', () => api.codeSymbolSearch('Foo', ['class'], 0), { query: 'Foo', kinds: ['class'], limit: 0 }],
    ['code_text_search', () => api.codeTextSearch('x', false), { query: 'x', caseSensitive: false, maxResults: null }],
    ['create_folder', () => api.createFolder(undefined, 'n'), { parent: null, name: 'n' }],
    ['create_note', () => api.createNote('f', 't'), { folder: 'f', title: 't', content: null }],
    ['create_note', () => api.createNote(null, 't', ''), { folder: null, title: 't', content: '' }],
    ['import_files', () => api.importFiles(undefined, ['/a']), { folder: null, paths: ['/a'] }],
    ['list_dir', () => api.listDir(), { path: null }],
    ['docs_unignore', () => api.docsUnignore(), { path: null }],
    ['git_log', () => api.gitLog(5), { limit: 5 }],
    ['git_day_commits', () => api.gitDayCommits('2024-09-02'), { date: '2024-09-02' }],
    ['toolchain_detect', () => api.toolchainDetect('jdk'), { kind: 'jdk', prefer: null }],
    ['rename_path', () => api.renamePath('a.md', 'b'), { path: 'a.md', newName: 'b' }],
    ['save_image', () => api.saveImage(new Uint8Array([1, 255]), 'png'), { data: [1, 255], ext: 'png' }],
    [
      'maven_apply_exclusion',
      () => api.mavenApplyExclusion('g', 'a', 'eg', 'ea'),
      { depGroup: 'g', depArtifact: 'a', exclGroup: 'eg', exclArtifact: 'ea' },
    ],
    ['save_settings', () => api.saveSettings(settings), { settings }],
  ]

  it.each(cases)('%s sends exactly its keys', async (cmd, run, expected) => {
    const fake = installFakeTransport()
    await run()
    expect(fake.calls).toHaveLength(1)
    expect(fake.calls[0].cmd).toBe(cmd)
    expect(fake.calls[0].args).toStrictEqual(expected)
    expect(Object.keys(fake.calls[0].args)).toEqual(Object.keys(expected))
  })

  it('passes the result through and rejects with the error text', async () => {
    const fake = installFakeTransport()
      .reply('list_vaults', [{ path: '/v', name: 'v', last_opened: 'now' }])
      .fail('open_vault', '路径不存在')
    await expect(api.listVaults()).resolves.toEqual([{ path: '/v', name: 'v', last_opened: 'now' }])
    await expect(api.openVault('/nope')).rejects.toBe('路径不存在')
    expect(fake.calls.map((c) => c.cmd)).toEqual(['list_vaults', 'open_vault'])
  })
})

describe('event subscriptions', () => {
  it('deliver payloads and unsubscribe independently', () => {
    const fake = installFakeTransport()
    const seen: unknown[] = []
    const offA = events.onVaultChanged((p) => seen.push(['a', p]))
    const offB = events.onVaultChanged((p) => seen.push(['b', p]))
    events.onConsoleExit(() => seen.push('wrong event'))
    fake.emit('vault-changed', 1)
    offA()
    fake.emit('vault-changed', 2)
    offB()
    fake.emit('vault-changed', 3)
    expect(seen).toEqual([['a', 1], ['b', 1], ['b', 2]])
    expect(fake.listenerCount('vault-changed')).toBe(0)
  })
})
