import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DocEntry, DocsScanResult } from '../api/docsTypes'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { RESCAN_DELAY_MS, useDocsStore } from './docs'
import { useEditorStore } from './editor'
import { useSettingsStore } from './settings'

let fake: FakeTransport
let entries: DocEntry[]

function doc(path: string, from_ai_dir = false): DocEntry {
  const name = path.slice(path.lastIndexOf('/') + 1)
  return { path, name, mtime: 1, size: 1, from_ai_dir, date_key: '2024-05-01', category: from_ai_dir ? 'AI 工具文档' : null }
}

function scanResult(default_group = 'date'): DocsScanResult {
  return {
    entries,
    categories: ['其他'],
    state: {
      knowledge_dirs: [['req', '需求库'], ['exa', '示例库'], ['res', '成果库'], ['err', '错误库']],
      ai_tool_dirs: '.claude',
      show_ai_tool_docs: false,
      default_group,
      agents_target: 'AGENTS.md',
      rule_extra: '',
      ignored_count: 0,
    },
  }
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  entries = [doc('a.md'), doc('.claude/x.md', true), doc('notes/b.md')]
  fake = installFakeTransport()
    .reply('docs_scan', () => scanResult())
    .reply('read_text_file', () => 'text')
    .reply('docs_move_plan', { moved: [], changed: [], skipped: [] })
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  setTransport(null)
})

describe('docs store', () => {
  it('takes the grouping from the hub and hides AI tool folders unless switched on', async () => {
    const docs = useDocsStore()
    await docs.scan()
    expect(docs.grouping).toBe('date')
    expect(docs.visible.map((e) => e.path)).toEqual(['a.md', 'notes/b.md'])
    await docs.setShowAiToolFolders(true)
    expect(docs.visible).toHaveLength(3)
    await docs.setGrouping('dir')
    expect(fake.callsOf('docs_update_settings').map((c) => c.args)).toEqual([
      { settings: { show_ai_tool_docs: true } },
      { settings: { default_group: 'dir' } },
    ])
  })

  it('starts over for another vault', async () => {
    const docs = useDocsStore()
    await docs.scanVault('/v/one')
    await docs.setGrouping('flat')
    fake.reply('docs_scan', () => scanResult('dir'))
    await docs.scanVault('/v/one')
    expect(docs.grouping).toBe('flat')
    await docs.scanVault('/v/two')
    expect([docs.root, docs.grouping]).toEqual(['/v/two', 'dir'])
  })

  it('keeps its grouping for a value it does not know', async () => {
    fake.reply('docs_scan', () => scanResult('by-size'))
    const docs = useDocsStore()
    await docs.scan()
    expect(docs.grouping).toBe('smart')
  })

  it('hides and restores through the back end, then rescans', async () => {
    const docs = useDocsStore()
    await docs.hide(['a.md'])
    await docs.unhideAll()
    expect(fake.calls.map((c) => c.cmd)).toEqual(['docs_ignore', 'docs_scan', 'docs_unignore', 'docs_scan'])
    expect(fake.callsOf('docs_unignore')[0].args).toEqual({ path: null })
  })

  it('moves documents and the open tabs follow', async () => {
    const editor = useEditorStore()
    await editor.openNote('notes/b.md')
    fake.reply('docs_move', () => [['notes/b.md', '设计文档/b.md']])
    const docs = useDocsStore()
    await docs.move(['notes/b.md', 'gone.md'], '设计文档')
    expect(fake.callsOf('docs_move')[0].args).toEqual({ paths: ['notes/b.md', 'gone.md'], category: '设计文档' })
    expect(editor.tabs).toEqual(['设计文档/b.md'])
    expect(editor.activePath).toBe('设计文档/b.md')
    expect(fake.calls.at(-1)?.cmd).toBe('docs_scan')
  })

  it('asks before a move that updates links, and moves nothing when declined', async () => {
    fake.reply('docs_move_plan', {
      moved: [['notes/b.md', '设计文档/b.md']],
      changed: [
        { path: 'a.md', links: 2 },
        { path: 'c.md', links: 1 },
      ],
      skipped: [],
    })
    fake.reply('docs_move', () => [['notes/b.md', '设计文档/b.md']])
    const confirm = vi.fn(() => false)
    vi.stubGlobal('confirm', confirm)
    const docs = useDocsStore()
    await docs.move(['notes/b.md'], '设计文档')
    expect(confirm).toHaveBeenCalledWith('将更新 2 篇笔记中的 3 个链接。继续吗？')
    expect(fake.callsOf('docs_move')).toEqual([])
    confirm.mockReturnValue(true)
    await docs.move(['notes/b.md'], '设计文档')
    expect(fake.callsOf('docs_move')).toHaveLength(1)
    // With "don't ask again" set, nothing is planned or asked.
    useSettingsStore().data.confirm_link_updates = false
    await docs.move(['notes/b.md'], '设计文档')
    expect(confirm).toHaveBeenCalledTimes(2)
    expect(fake.callsOf('docs_move_plan')).toHaveLength(2)
    expect(fake.callsOf('docs_move')).toHaveLength(2)
  })

  it('shows a failure and keeps the list', async () => {
    const docs = useDocsStore()
    await docs.scan()
    fake.fail('docs_move_plan', '非法路径：../x').fail('docs_move', '非法路径：../x')
    await docs.move(['a.md'], '../x')
    expect(docs.error).toBe('非法路径：../x')
    expect(docs.entries).toHaveLength(3)
  })

  it('zips with file names and shows the archive path', async () => {
    fake.reply('docs_zip', () => '/v/docs-1.zip')
    const docs = useDocsStore()
    await docs.scan()
    await docs.zip(['a.md', 'notes/b.md'])
    expect(fake.callsOf('docs_zip')[0].args).toEqual({ entries: [['a.md', 'a'], ['notes/b.md', 'b']] })
    expect(docs.notice).toBe('/v/docs-1.zip')
  })

  it('reports classification progress and rescans afterwards', async () => {
    const seen: unknown[] = []
    const docs = useDocsStore()
    fake.reply('docs_ai_classify', () => {
      fake.emit('docs-classify-progress', { done: 15, total: 20 })
      seen.push(docs.progress)
      return 20
    })
    await docs.classify(['a.md'])
    expect(seen).toEqual([{ done: 15, total: 20 }])
    expect(docs.progress).toBeNull()
    expect(fake.listenerCount('docs-classify-progress')).toBe(0)
    expect(fake.calls.at(-1)?.cmd).toBe('docs_scan')
  })

  it('puts a quick operation reply or its failure in the sheet', async () => {
    fake.reply('docs_quick_op', ({ op }) => (op === 'todos' ? '- [ ] x' : Promise.reject('AI 请求失败')))
    const docs = useDocsStore()
    await docs.quickOp('a.md', 'todos')
    expect(docs.sheet).toMatchObject({ path: 'a.md', op: 'todos', busy: false, text: '- [ ] x' })
    await docs.quickOp('a.md', 'polish')
    expect(docs.sheet).toMatchObject({ busy: false, error: 'AI 请求失败' })
  })

  it('rescans once after a burst of requests', async () => {
    vi.useFakeTimers()
    const docs = useDocsStore()
    docs.scheduleScan()
    vi.advanceTimersByTime(RESCAN_DELAY_MS - 100)
    docs.scheduleScan()
    vi.advanceTimersByTime(RESCAN_DELAY_MS - 100)
    expect(fake.callsOf('docs_scan')).toHaveLength(0)
    vi.advanceTimersByTime(100)
    expect(fake.callsOf('docs_scan')).toHaveLength(1)
  })
})
