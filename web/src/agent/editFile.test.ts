import { describe, expect, it } from 'vitest'
import { editDiff, occurrences, planEdit } from './editFile'

describe('edit_file matching', () => {
  const file = 'alpha\nbeta\ngamma\nbeta\n'
  const cases: [string, string | null, string, string, { after?: string; result?: RegExp }][] = [
    ['one occurrence is replaced', file, 'gamma', 'GAMMA', { after: 'alpha\nbeta\nGAMMA\nbeta\n' }],
    ['several occurrences are refused with the count', file, 'beta', 'B', { result: /出现了 2 次/ }],
    ['no occurrence is refused', file, 'delta', 'D', { result: /未找到 old/ }],
    ['whitespace must match exactly', file, 'alpha \n', 'A', { result: /未找到 old/ }],
    ['overlapping occurrences count as several', 'aaa', 'aa', 'b', { result: /出现了 2 次/ }],
    ['an empty old on a missing file creates it', null, '', 'new file\n', { after: 'new file\n' }],
    ['a non-empty old on a missing file is refused', null, 'x', 'y', { result: /不存在/ }],
    ['an empty old on an empty file fills it', '', '', 'text', { after: 'text' }],
    ['an empty old on a file with text is refused', file, '', 'x', { result: /old 不能为空/ }],
    ['a multi-line old with $ patterns is taken literally', 'a $& b\nc', '$& b\nc', '$1', { after: 'a $1' }],
  ]
  it.each(cases)('%s', (_name, content, old, replacement, expected) => {
    const plan = planEdit('src/a.txt', content, old, replacement)
    if (expected.after !== undefined) {
      expect(plan).toEqual({ ok: true, path: 'src/a.txt', before: content, after: expected.after })
    } else {
      expect(plan.ok).toBe(false)
      if (!plan.ok) expect(plan.result).toMatch(expected.result as RegExp)
    }
  })

  it('finds every start, overlapping ones included', () => {
    expect(occurrences('abababa', 'aba')).toEqual([0, 2, 4])
    expect(occurrences('abc', '')).toEqual([])
  })

  it('shows the change as a unified diff with three lines of context', () => {
    const before = ['1', '2', '3', '4', '5', '6', '7', '8'].join('\n') + '\n'
    const after = before.replace('5', 'five')
    expect(editDiff('n.txt', before, after)).toBe(
      '--- a/n.txt\n+++ b/n.txt\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n',
    )
    expect(editDiff('new.txt', null, 'x\n')).toBe('--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1,1 @@\n+x\n')
  })
})
