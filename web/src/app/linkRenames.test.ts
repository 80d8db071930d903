import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../api/transport'
import { useEditorStore } from '../stores/editor'
import { useSettingsStore } from '../stores/settings'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { confirmationText, linkCount, offerHeadingLinkUpdate } from './linkRenames'

describe('rename confirmation', () => {
  it('counts links and the notes they are in, and asks nothing when none change', () => {
    const plan = {
      new_path: 'Ideas.md',
      changed: [
        { path: 'a.md', links: 2 },
        { path: 'b.md', links: 1 },
        { path: 'Ideas.md', links: 0 },
      ],
      skipped: [],
    }
    expect(linkCount(plan)).toBe(3)
    expect(confirmationText(plan)).toMatch(/2\D+3|3\D+2/)
    expect(confirmationText({ changed: [] })).toBeNull()
  })
})

describe('heading edit offer', () => {
  let fake: FakeTransport
  beforeEach(() => {
    localStorage.clear()
    setActivePinia(createPinia())
    fake = installFakeTransport().reply('read_text_file', 'updated on disk')
  })
  afterEach(() => {
    setTransport(null)
    vi.unstubAllGlobals()
  })

  const edit = { oldHeading: 'Goals', newHeading: 'Aims' }
  const withLinks = { new_path: 'Plan.md', changed: [{ path: 'Plan.md', links: 1 }, { path: 'a.md', links: 2 }], skipped: [] }

  it('asks nothing when no link named the old heading', async () => {
    fake.reply('rename_heading', { new_path: 'Plan.md', changed: [], skipped: [] })
    const confirm = vi.fn(() => true)
    vi.stubGlobal('confirm', confirm)
    await offerHeadingLinkUpdate('Plan.md', edit)
    expect(confirm).not.toHaveBeenCalled()
    expect(fake.callsOf('rename_heading').map((c) => c.args.dryRun)).toEqual([true])
  })

  it('updates only the links once accepted and takes the open note in from disk; declined, nothing changes', async () => {
    fake.reply('rename_heading', withLinks)
    const confirm = vi.fn(() => false)
    vi.stubGlobal('confirm', confirm)
    await offerHeadingLinkUpdate('Plan.md', edit)
    expect(confirm.mock.calls[0]).toEqual(['标题“Goals”已改为“Aims”。更新 2 篇笔记中指向它的 3 个链接吗？'])
    expect(fake.callsOf('rename_heading')).toHaveLength(1)

    const editor = useEditorStore()
    fake.reply('read_text_file', '## Goals\n')
    await editor.openNote('Plan.md')
    fake.reply('read_text_file', '## Aims\n[[#Aims]]\n')
    confirm.mockReturnValue(true)
    await offerHeadingLinkUpdate('Plan.md', edit)
    expect(fake.callsOf('rename_heading').map((c) => c.args)).toEqual([
      { path: 'Plan.md', oldHeading: 'Goals', newHeading: 'Aims', dryRun: true, linksOnly: true },
      { path: 'Plan.md', oldHeading: 'Goals', newHeading: 'Aims', dryRun: true, linksOnly: true },
      { path: 'Plan.md', oldHeading: 'Goals', newHeading: 'Aims', dryRun: false, linksOnly: true },
    ])
    expect(editor.doc?.content).toBe('## Aims\n[[#Aims]]\n')
  })

  it('updates without asking when the settings say not to ask', async () => {
    fake.reply('rename_heading', withLinks)
    const confirm = vi.fn(() => false)
    vi.stubGlobal('confirm', confirm)
    useSettingsStore().data.confirm_link_updates = false
    await offerHeadingLinkUpdate('Plan.md', edit)
    expect(confirm).not.toHaveBeenCalled()
    expect(fake.callsOf('rename_heading').map((c) => c.args.dryRun)).toEqual([true, false])
  })
})
