import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { defaultSettings, useSettingsStore } from './settings'
import { applySnippets, reconcileSnippets } from './snippets'

let fake: FakeTransport
const styles = () =>
  Array.from(document.querySelectorAll('style[data-odx-snippet]')).map((s) => [s.getAttribute('data-odx-snippet'), s.textContent])

beforeEach(async () => {
  setActivePinia(createPinia())
  fake = installFakeTransport().reply('get_settings', {
    ...defaultSettings(),
    css_snippets: [
      { name: 'gone.css', enabled: true },
      { name: 'dark.css', enabled: true },
      { name: 'wide.css', enabled: false },
    ],
  })
  await useSettingsStore().init()
})
afterEach(() => {
  setTransport(null)
  for (const el of document.querySelectorAll('style[data-odx-snippet]')) el.remove()
})

describe('style snippets', () => {
  it('reconciles the settings with the files: new ones disabled, missing ones dropped', () => {
    expect(
      reconcileSnippets(
        [{ name: 'b.css', enabled: true }, { name: 'old.css', enabled: true }],
        ['a.css', 'b.css'],
      ),
    ).toEqual([{ name: 'a.css', enabled: false }, { name: 'b.css', enabled: true }])
  })

  it('puts the enabled files into the page, replacing earlier ones, and saves the settings', async () => {
    fake
      .reply('snippet_files', ['dark.css', 'new.css', 'wide.css'])
      .reply('read_snippet_file', ({ name }) => `/* ${String(name)} */`)
    await applySnippets()
    await applySnippets()
    expect(styles()).toEqual([['dark.css', '/* dark.css */']])
    expect(fake.callsOf('read_snippet_file').map((c) => c.args.name)).toEqual(['dark.css', 'dark.css'])
    expect((fake.callsOf('save_settings').at(-1)?.args.settings as { css_snippets: unknown }).css_snippets).toEqual([
      { name: 'dark.css', enabled: true },
      { name: 'new.css', enabled: false },
      { name: 'wide.css', enabled: false },
    ])
  })

  it('stops silently when a file cannot be read', async () => {
    fake.reply('snippet_files', ['dark.css']).fail('read_snippet_file', '读取失败：gone')
    await expect(applySnippets()).resolves.toBeUndefined()
    expect(styles()).toEqual([])
  })
})
