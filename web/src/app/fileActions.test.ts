import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../api/transport'
import { answerPrompt, promptState } from '../composables/dialogs'
import { useEditorStore } from '../stores/editor'
import { useVaultStore } from '../stores/vault'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { deleteEntries, renameEntry } from './fileActions'

let fake: FakeTransport
beforeEach(async () => {
  // The editor keeps each vault's tabs in local storage; start without any.
  localStorage.clear()
  setActivePinia(createPinia())
  fake = installFakeTransport()
    .reply('open_vault', { root: '/v', notes: [] })
    .reply('list_dir', [])
    .reply('read_text_file', 'text')
    .reply('rebuild_index', [])
  await useVaultStore().open('/v')
})
afterEach(() => {
  setTransport(null)
  vi.unstubAllGlobals()
})

describe('explorer actions', () => {
  it('renames with the name shown without ".md", asks before links change, moves the open tab and rebuilds the index', async () => {
    fake.reply('rename_with_links', ({ newName }) => ({
      new_path: `notes/${String(newName)}.md`,
      changed: [{ path: 'a.md', links: 2 }],
      skipped: [],
    }))
    const confirm = vi.fn(() => true)
    vi.stubGlobal('confirm', confirm)
    const editor = useEditorStore()
    await editor.openNote('notes/Plan.md')
    const renaming = renameEntry('notes/Plan.md')
    await vi.waitFor(() => expect(promptState.open).toBe(true))
    expect(promptState.value).toBe('Plan')
    answerPrompt('  Ideas ')
    await expect(renaming).resolves.toBe('notes/Ideas.md')
    expect(fake.callsOf('rename_with_links').map((c) => c.args)).toEqual([
      { path: 'notes/Plan.md', newName: 'Ideas', dryRun: true },
      { path: 'notes/Plan.md', newName: 'Ideas', dryRun: false },
    ])
    expect(confirm).toHaveBeenCalledTimes(1)
    expect(editor.activePath).toBe('notes/Ideas.md')
    expect(fake.callsOf('rebuild_index')).toHaveLength(1)
  })

  it('renames nothing when the user declines the link update', async () => {
    fake.reply('rename_with_links', { new_path: 'Ideas.md', changed: [{ path: 'a.md', links: 1 }], skipped: [] })
    vi.stubGlobal('confirm', vi.fn(() => false))
    const renaming = renameEntry('Plan.md')
    await vi.waitFor(() => expect(promptState.open).toBe(true))
    answerPrompt('Ideas')
    await expect(renaming).resolves.toBeNull()
    expect(fake.callsOf('rename_with_links').map((c) => c.args.dryRun)).toEqual([true])
  })

  it('asks once before a batch delete and does nothing when declined', async () => {
    const confirm = vi.fn(() => false)
    vi.stubGlobal('confirm', confirm)
    await expect(deleteEntries(['a.md', 'b.md'])).resolves.toBe(false)
    expect(confirm).toHaveBeenCalledWith('Delete 2 files?')
    expect(fake.callsOf('delete_files')).toEqual([])
  })

  it('refreshes after a batch delete that partly failed, and rejects with the message', async () => {
    vi.stubGlobal('confirm', () => true)
    fake
      .fail('delete_files', 'b.md: 删除失败')
      .reply('path_exists', ({ path }) => path === 'b.md')
    const editor = useEditorStore()
    await editor.openNote('a.md')
    await expect(deleteEntries(['a.md', 'b.md'])).rejects.toBe('b.md: 删除失败')
    expect(editor.tabs).toEqual([])
    expect(fake.callsOf('rebuild_index')).toHaveLength(1)
  })
})
