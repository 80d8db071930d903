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
