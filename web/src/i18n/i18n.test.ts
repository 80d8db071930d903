import { afterEach, describe, expect, it } from 'vitest'
import { setLanguage, t, translate } from './index'

afterEach(() => setLanguage('zh'))

describe('text lookup', () => {
  const cases: [string, string, Record<string, string | number> | undefined, string][] = [
    ['zh', 'c.cancel', undefined, '取消'],
    ['en', 'c.cancel', undefined, 'Cancel'],
    ['fr', 'c.cancel', undefined, '取消'],
    ['zh', 'vp.sub', undefined, '本地优先的 Markdown 知识库'],
    ['en', 'vp.sub', undefined, 'A local-first Markdown knowledge base'],
    ['zh', 'ws.notes', { n: 3 }, '3 篇笔记'],
    ['en', 'ws.notes', { n: 0 }, '0 notes'],
    ['en', 'ws.notes', undefined, '{n} notes'],
    ['en', 'ws.notes', { other: 1 }, '{n} notes'],
    ['en', 'no.such.key', { n: 1 }, 'no.such.key'],
    ['en', 'toString', undefined, 'toString'],
  ]

  it.each(cases)('%s %s %o → %s', (lang, key, vars, expected) => {
    expect(translate(lang, key, vars)).toBe(expected)
  })

  it('t follows the current language', () => {
    expect(t('vp.open')).toBe('打开')
    setLanguage('en')
    expect(t('vp.open')).toBe('Open')
  })

  it('has both languages for every key', async () => {
    const { messages } = await import('./messages')
    for (const [key, entry] of Object.entries(messages)) {
      expect(entry.zh, key).not.toBe('')
      expect(entry.en, key).not.toBe('')
    }
  })
})

describe('fixed rows of the text table', () => {
  const rows: [string, string, string][] = [
    ['c.cancel', '取消', 'Cancel'],
    ['vp.sub', '本地优先的 Markdown 知识库', 'A local-first Markdown knowledge base'],
    ['sb.words', '{n} 字', '{n} words'],
    ['sb.backlinks', '{n} 个反链', '{n} backlinks'],
    ['sy.done', '同步完成：上传 {u} · 下载 {d} · 失败 {e}（本地 {l} / 云端 {r}）', 'Done: up {u} · down {d} · failed {e} (local {l} / remote {r})'],
    ['sy.connecting', '连接 MCP 服务…', 'Connecting to MCP…'],
    ['oc.vault', '以知识库打开', 'Open as vault'],
    ['oc.temp', '临时文件打开', 'Open as temp file'],
    ['pv.notFound', '未找到笔记：{name}', 'Note not found: {name}'],
  ]
  it.each(rows)('%s', (key, zh, en) => {
    expect([translate('zh', key), translate('en', key)]).toEqual([zh, en])
  })

  it('fills every placeholder of a text', () => {
    expect(translate('en', 'sy.done', { u: 1, d: 2, e: 0, l: 5, r: 6 })).toBe('Done: up 1 · down 2 · failed 0 (local 5 / remote 6)')
  })
})
