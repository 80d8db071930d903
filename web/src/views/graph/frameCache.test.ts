import { describe, expect, it } from 'vitest'
import { allWithin, relativeTransform, sampleStride, segmentMeets } from './frameCache'

describe('large-graph frame helpers', () => {
  it.each([
    [0, 6000, 1],
    [6000, 6000, 1],
    [6001, 6000, 2],
    [50_000, 6000, 9],
    [10, 0, 10],
  ])('draws every n-th of %i links for a budget of %i: %i', (count, budget, stride) => {
    expect(sampleStride(count, budget)).toBe(stride)
    // The sample never exceeds the budget (when there is one).
    if (budget > 0) expect(Math.ceil(count / stride)).toBeLessThanOrEqual(Math.max(budget, 1))
  })

  const area = { x0: 0, y0: 0, x1: 100, y1: 100 }
  it.each([
    ['inside', { x: 10, y: 10 }, { x: 20, y: 20 }, true],
    ['crossing the area with both ends outside', { x: -50, y: 50 }, { x: 150, y: 50 }, true],
    ['touching an edge', { x: 100, y: 100 }, { x: 200, y: 200 }, true],
    ['wholly left', { x: -50, y: 0 }, { x: -1, y: 100 }, false],
    ['wholly below', { x: 0, y: 101 }, { x: 100, y: 300 }, false],
    ['an end not laid out yet', { x: 10 }, { x: 20, y: 20 }, false],
  ])('a segment %s', (_name, a, b, meets) => {
    expect(segmentMeets(a, b, area)).toBe(meets)
  })

  it.each([
    ['all inside, edges included', [{ x: 0, y: 0 }, { x: 100, y: 50 }], true],
    ['one outside', [{ x: 10, y: 10 }, { x: 10, y: 101 }], false],
    ['one not laid out yet', [{ x: 10, y: 10 }, {}], false],
    ['none at all', [], true],
  ])('points %s: within the area %s', (_name, points, within) => {
    expect(allWithin(points, area)).toBe(within)
  })

  it('places a drawing made under one view where it belongs under another', () => {
    const then = { k: 2, x: 10, y: -4 }
    const now = { k: 3, x: -5, y: 7 }
    const r = relativeTransform(then, now)
    // A graph point drawn at then(p) must land on now(p).
    for (const p of [{ x: 0, y: 0 }, { x: 12.5, y: -3 }, { x: -40, y: 90 }]) {
      const drawn = { x: then.k * p.x + then.x, y: then.k * p.y + then.y }
      expect(r.k * drawn.x + r.x).toBeCloseTo(now.k * p.x + now.x, 9)
      expect(r.k * drawn.y + r.y).toBeCloseTo(now.k * p.y + now.y, 9)
    }
    expect(relativeTransform(now, now)).toEqual({ k: 1, x: 0, y: 0 })
  })
})
