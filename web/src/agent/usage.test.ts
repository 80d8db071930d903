import { describe, expect, it } from 'vitest'
import { addStep, estimateTokens, NO_USAGE, passesCap, reportedUsage, usageLabel } from './usage'

describe('token usage', () => {
  it('estimates about four ASCII characters or one other character per token', () => {
    expect(estimateTokens('')).toBe(0)
    expect(estimateTokens('abcd')).toBe(1)
    expect(estimateTokens('abcde')).toBe(2)
    expect(estimateTokens('你好')).toBe(2)
    expect(estimateTokens('😀')).toBe(1)
  })

  it('reads the usage of an agent-done payload', () => {
    expect(reportedUsage({ id: 1, text: 'x', usage: { input: 10, output: 2 } })).toEqual({ input: 10, output: 2 })
    for (const bad of [{ id: 1 }, { usage: null }, { usage: { input: '1', output: 2 } }, { usage: { input: -1, output: 2 } }, null])
      expect(reportedUsage(bad)).toBeNull()
  })

  it('sums reported counts and marks estimates', () => {
    let total = addStep(NO_USAGE, { input: 100, output: 20 }, 'ignored', 'ignored')
    expect(total).toEqual({ input: 100, output: 20, estimated: false })
    total = addStep(total, { input: 150, output: 5 }, '', '')
    expect(total).toEqual({ input: 250, output: 25, estimated: false })
    total = addStep(total, null, 'abcdabcd', '你好')
    expect(total).toEqual({ input: 252, output: 27, estimated: true })
    expect(usageLabel(total)).toBe('≈ ↑ 252 · ↓ 27')
    expect(usageLabel({ input: 1234567, output: 0, estimated: false })).toBe('↑ 1,234,567 · ↓ 0')
  })

  it('a cap is passed only when the next request would take the total beyond it', () => {
    const used = { input: 900, output: 50, estimated: false }
    expect(passesCap(used, 50, 1000)).toBe(false)
    expect(passesCap(used, 51, 1000)).toBe(true)
    expect(passesCap(used, 10_000, 0)).toBe(false)
  })
})
