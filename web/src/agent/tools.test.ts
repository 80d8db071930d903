import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { commandResult, fileResult, runTool } from './tools'

let fake: FakeTransport
beforeEach(() => (fake = installFakeTransport()))
afterEach(() => setTransport(null))

describe('tool results', () => {
  it('cuts a file after 6000 characters and marks the cut', () => {
    expect(fileResult('x'.repeat(6000))).toBe('x'.repeat(6000))
    expect(fileResult('x'.repeat(6001))).toBe(`${'x'.repeat(6000)}\n…（已截断）`)
    // Characters, not UTF-16 units: 6000 emoji are 12000 units and are not cut.
    expect(fileResult('😀'.repeat(6000))).toBe('😀'.repeat(6000))
    expect(fileResult('😀'.repeat(6001))).toBe(`${'😀'.repeat(6000)}\n…（已截断）`)
    expect(fileResult('')).toBe('（空文件）')
  })

  it('gives a command its code and output', () => {
    expect(commandResult(0, 'built')).toBe('[exit code: 0]\nbuilt')
    expect(commandResult(null, '')).toBe('[exit code: null]\n（无输出）')
    expect(commandResult(137, 'a\nb')).toBe('[exit code: 137]\na\nb')
  })

  const cases: [string, Record<string, string>, (f: FakeTransport) => void, string, [string, unknown]?][] = [
    ['read_file', { path: 'a.txt' }, (f) => f.reply('read_text_file', ''), '（空文件）', ['read_text_file', { path: 'a.txt' }]],
    ['list_dir', { path: '' }, (f) => f.reply('list_dir', [{ name: 'src', path: 'src', is_dir: true, kind: 'other' }, { name: 'pom.xml', path: 'pom.xml', is_dir: false, kind: 'other' }]), '[目录] src\n[文件] pom.xml', ['list_dir', { path: null }]],
    ['list_dir', { path: 'src' }, (f) => f.reply('list_dir', []), '（空目录）', ['list_dir', { path: 'src' }]],
    ['search_text', { query: 'Main' }, (f) => f.reply('code_text_search', [{ path: 'src/A.java', line_no: 3, text: 'class Main {' }]), 'src/A.java:3 class Main {', ['code_text_search', { query: 'Main', caseSensitive: false, maxResults: 30 }]],
    ['search_text', { query: 'nothing' }, (f) => f.reply('code_text_search', []), '（无结果）'],
    ['search_symbols', { query: 'run' }, (f) => f.reply('code_symbol_search', [{ kind: 'method', name: 'run', line: 9, container: 'App', path: 'src/App.java' }]), 'method run src/App.java:9', ['code_symbol_search', { query: 'run', kinds: null, limit: 30 }]],
    ['search_symbols', { query: 'x' }, (f) => f.reply('code_symbol_search', []), '（无结果）'],
    ['read_file', { path: '../etc/passwd' }, (f) => f.fail('read_text_file', '路径越界'), '工具执行出错：路径越界'],
    ['delete_everything', {}, () => {}, '未知工具：delete_everything'],
  ]
  it.each(cases)('%s %o', async (name, args, setup, expected, sent) => {
    fake.reply('read_text_file', '')
    setup(fake)
    expect(await runTool(name, args)).toBe(expected)
    if (sent) expect(fake.callsOf(sent[0]).at(-1)?.args).toEqual(sent[1])
  })
})
