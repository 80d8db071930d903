import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../api/transport'
import { setLanguage, t } from '../i18n'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { defaultSettings, fontScaleFactor, useSettingsStore } from './settings'

const root = document.documentElement
let fake: FakeTransport

beforeEach(() => {
  setActivePinia(createPinia())
  fake = installFakeTransport().reply('get_config_dirs', {
    config_dir: '/cfg',
    snippets_dir: '/cfg/snippets',
  })
  delete root.dataset.theme
  delete root.dataset.lang
  root.style.removeProperty('--font-scale')
})

afterEach(() => {
  setTransport(null)
  setLanguage('zh')
  vi.unstubAllGlobals()
  delete (document as { startViewTransition?: unknown }).startViewTransition
})

describe('settings init', () => {
  it('merges the stored record over the defaults and applies it', async () => {
    fake.reply('get_settings', { theme: 'light', language: 'en', font_scale: 'lg', last_vault: '/v' })
    const store = useSettingsStore()
    expect(store.loaded).toBe(false)
    await Promise.all([store.init(), store.init()])

    expect(store.loaded).toBe(true)
    expect(store.data).toStrictEqual({
      ...defaultSettings(),
      theme: 'light',
      language: 'en',
      font_scale: 'lg',
      last_vault: '/v',
    })
    expect(Object.keys(store.data)).toEqual(Object.keys(defaultSettings()))
    await store.dirsReady()
    expect([store.configDir, store.snippetsDir]).toEqual(['/cfg', '/cfg/snippets'])
    expect(root.dataset.theme).toBe('light')
    expect(root.dataset.lang).toBe('en')
    expect(root.style.getPropertyValue('--font-scale')).toBe('1.1')
    expect(t('c.cancel')).toBe('Cancel')
    expect(fake.callsOf('get_settings')).toHaveLength(1)
  })

  it('has the configuration folders once they are in, without holding up the settings', async () => {
    let dirsIn: (value: unknown) => void = () => {}
    fake.reply('get_config_dirs', () => new Promise((resolve) => (dirsIn = resolve)))
    const store = useSettingsStore()
    await store.init()
    expect(store.loaded).toBe(true)
    expect(store.configDir).toBe('')
    dirsIn({ config_dir: '/c', snippets_dir: '/c/s' })
    await store.dirsReady()
    expect([store.configDir, store.snippetsDir]).toEqual(['/c', '/c/s'])
  })

  it('falls back to the defaults when the settings cannot be read', async () => {
    fake.fail('get_settings', 'broken settings file').fail('get_config_dirs', 'no home')
    const store = useSettingsStore()
    await store.init()

    expect(store.loaded).toBe(true)
    expect(store.data).toStrictEqual(defaultSettings())
    expect(Object.keys(store.data)).toHaveLength(27)
    expect(Object.keys(store.data).at(-1)).toBe('agent_token_cap')
    await store.dirsReady()
    expect([store.configDir, store.snippetsDir]).toEqual(['', ''])
    expect(root.dataset.theme).toBe('dark')
    expect(root.dataset.lang).toBe('zh')
    expect(root.style.getPropertyValue('--font-scale')).toBe('0.925')
  })
})

describe('font scale', () => {
  const cases: [string, number][] = [
    ['xs', 0.85],
    ['sm', 0.925],
    ['md', 1],
    ['lg', 1.1],
    ['xl', 1.2],
    ['', 0.925],
    ['xxl', 0.925],
    ['constructor', 0.925],
  ]

  it.each(cases)('%j → %d', async (scale, factor) => {
    expect(fontScaleFactor(scale)).toBe(factor)
    const store = useSettingsStore()
    await store.init()
    await store.setFontScale(scale)
    expect(root.style.getPropertyValue('--font-scale')).toBe(String(factor))
    expect(fake.callsOf('save_settings').at(-1)?.args).toStrictEqual({
      settings: { ...defaultSettings(), font_scale: scale },
    })
  })
})

describe('theme', () => {
  const cases: [string, boolean, number][] = [
    ['animates a user change', false, 1],
    ['skips the animation when reduced motion is preferred', true, 0],
  ]

  it.each(cases)('%s', async (_name, reduced, transitions) => {
    const startViewTransition = vi.fn((update: () => void) => update())
    ;(document as { startViewTransition?: unknown }).startViewTransition = startViewTransition
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce') }))

    const store = useSettingsStore()
    await store.init()
    expect(startViewTransition).not.toHaveBeenCalled()

    await store.toggleTheme()
    expect(store.data.theme).toBe('light')
    expect(root.dataset.theme).toBe('light')
    expect(startViewTransition).toHaveBeenCalledTimes(transitions)

    await store.toggleTheme()
    expect(root.dataset.theme).toBe('dark')
    expect(fake.callsOf('save_settings').map((c) => (c.args.settings as { theme: string }).theme))
      .toEqual(['light', 'dark'])
  })

  it('setLanguage switches the text and the document', async () => {
    const store = useSettingsStore()
    await store.init()
    await store.setLanguage('en')
    expect(root.dataset.lang).toBe('en')
    expect(t('ws.close')).toBe('Close vault')
    expect(fake.callsOf('save_settings')).toHaveLength(1)
  })
})
