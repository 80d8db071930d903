import { describe, expect, it } from 'vitest'
import { replyText, sessionTime, shortArg } from './display'
import { presetPrompt } from './presets'

const F = '```'

describe('agent panel display', () => {
  it.each([
    [{ command: 'mvn -q package', path: 'pom.xml' }, 'mvn -q package'],
    [{ path: 'src/Main.java', query: 'x' }, 'src/Main.java'],
    [{ query: 'main' }, 'main'],
    [{ command: 'x'.repeat(41) }, `${'x'.repeat(40)}…`],
    [{ command: '好'.repeat(40) }, '好'.repeat(40)],
    [{}, ''],
  ])('short argument of %o is %j', (args, expected) => {
    expect(shortArg(args)).toBe(expected)
  })

  it.each([
    [`先看看。\n${F}json\n{"tool":"read_file"}\n${F}`, '先看看。'],
    [`${F}json\n{"tool":"a"}\n${F}\n然后 ${F}js\nkept()\n${F}`, `然后 ${F}js\nkept()\n${F}`],
    ['{"tool":"read_file","args":{}}', ''],
    ['普通答复', '普通答复'],
  ])('reply %j is shown as %j', (content, expected) => {
    expect(replyText(content)).toBe(expected)
  })

  it('shows a session time as month-day hours:minutes in local time', () => {
    const d = new Date(2026, 0, 5, 7, 9)
    expect(sessionTime(d.toISOString())).toBe('01-05 07:09')
    expect(sessionTime('yesterday')).toBe('yesterday')
  })

  it('fills the fix and test presets with the console tail and the active file', () => {
    expect(presetPrompt('fix', { consoleTail: 'ERROR x', activePath: '' }).endsWith('\n\n最近控制台输出：\nERROR x')).toBe(true)
    expect(presetPrompt('fix', { consoleTail: '', activePath: '' }).endsWith('最近控制台输出：\n（暂无输出，请先运行一次项目）')).toBe(true)
    expect(presetPrompt('test', { consoleTail: '', activePath: 'src/A.java' }).endsWith('当前文件：src/A.java')).toBe(true)
    expect(presetPrompt('test', { consoleTail: '', activePath: '' }).endsWith('当前文件：（未打开文件）')).toBe(true)
  })
})
