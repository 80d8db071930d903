import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransport } from '../api/transport'
import { setLanguage } from '../i18n'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { useSyncStore } from './sync'

let fake: FakeTransport

beforeEach(() => {
  setActivePinia(createPinia())
  fake = installFakeTransport()
  setLanguage('zh')
})

afterEach(() => setTransport(null))

const result = {
  uploaded: ['a.md'],
  downloaded: ['b.md', 'c.md'],
  skipped: [],
  errors: ['1', '2', '3', '4', '5', '6'],
  remote_files: 9,
  local_files: 7,
}

describe('sync store', () => {
  it('follows progress, then reports the result with the first five errors', () => {
    const sync = useSyncStore()
    sync.init()
    sync.init()
    expect(fake.listenerCount('mcp-sync-progress')).toBe(1)

    fake.emit('mcp-sync-progress', { message: '上传 a.md（云端不存在）', done: 1, total: 3 })
    expect([sync.running, sync.message, sync.done, sync.total]).toStrictEqual([true, '上传 a.md（云端不存在）', 1, 3])

    fake.emit('mcp-sync-done', result)
    expect(sync.running).toBe(false)
    expect(sync.lastReport).toBe('同步完成：上传 1 · 下载 2 · 失败 6（本地 7 / 云端 9）')
    expect(sync.lastError).toBe('1\n2\n3\n4\n5')

    fake.emit('mcp-sync-done', { ...result, errors: [] })
    expect(sync.lastError).toBe('')

    fake.emit('mcp-sync-error', 'MCP 服务已退出（initialize）：退出码 3')
    expect(sync.lastError).toBe('MCP 服务已退出（initialize）：退出码 3')
    expect(sync.lastReport).toBe('同步失败')
  })

  it('starts one sync at a time and records a rejected call', async () => {
    let release: () => void = () => {}
    fake.reply('mcp_sync', () => new Promise<void>((resolve) => (release = resolve)))
    const sync = useSyncStore()
    const first = sync.syncNow()
    expect([sync.running, sync.message]).toStrictEqual([true, '连接 MCP 服务…'])
    await sync.syncNow()
    expect(fake.callsOf('mcp_sync')).toHaveLength(1)
    release()
    await first

    sync.running = false
    fake.fail('mcp_sync', '未选择 MCP 服务，请先在设置中配置并激活')
    await sync.syncNow()
    expect(sync.running).toBe(false)
    expect(sync.lastError).toBe('未选择 MCP 服务，请先在设置中配置并激活')
  })
})
