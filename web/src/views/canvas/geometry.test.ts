import { describe, expect, it } from 'vitest'
import { curvePath, fitView, movedRect, nearestSide, resizedRect, toWorld, zoomAbout } from './geometry'

const card = { x: 0, y: 0, width: 200, height: 100 }

describe('canvas geometry', () => {
  it.each([
    [{ x: 100, y: -30 }, 'top'],
    [{ x: 260, y: 50 }, 'right'],
    [{ x: 90, y: 140 }, 'bottom'],
    [{ x: -5, y: 60 }, 'left'],
    // Inside the card, nearer the right edge's middle than the bottom's.
    [{ x: 180, y: 60 }, 'right'],
  ] as const)('the side nearest %o is %s', (p, side) => {
    expect(nearestSide(card, p)).toBe(side)
  })

  it('moves on whole units and resizes no smaller than 160×100', () => {
    expect(movedRect(card, 10.4, -3.6)).toEqual({ x: 10, y: -4, width: 200, height: 100 })
    expect(resizedRect(card, 12.6, 0.4)).toEqual({ x: 0, y: 0, width: 213, height: 100 })
    expect(resizedRect(card, -500, -500)).toEqual({ x: 0, y: 0, width: 160, height: 100 })
  })

  it('zooms about the pointer within 0.15..3', () => {
    const view = { x: 40, y: 20, scale: 1 }
    const p = { x: 300, y: 200 }
    const before = toWorld(view, p)
    const zoomed = zoomAbout(view, 1.12, p)
    expect(zoomed.scale).toBeCloseTo(1.12)
    const after = toWorld(zoomed, p)
    expect(after.x).toBeCloseTo(before.x)
    expect(after.y).toBeCloseTo(before.y)
    expect(zoomAbout({ x: 0, y: 0, scale: 2.9 }, 1.12, p).scale).toBe(3)
    expect(zoomAbout({ x: 0, y: 0, scale: 0.16 }, 1 / 1.12, p).scale).toBe(0.15)
  })

  it('fits with an 80 px margin and never enlarges', () => {
    const small = fitView([card], 1000, 800)
    expect(small.scale).toBe(1)
    // Centred: the card's middle lands on the view's middle.
    expect(small.x + 100).toBe(500)
    expect(small.y + 50).toBe(400)
    const wide = fitView([card, { x: 1800, y: 0, width: 200, height: 100 }], 1160, 800)
    expect(wide.scale).toBeCloseTo(1000 / 2000)
    expect(fitView([], 800, 600)).toEqual({ x: 0, y: 0, scale: 1 })
  })

  it('draws curves with control points 60 units outward', () => {
    expect(curvePath({ x: 0, y: 0 }, 'right', { x: 300, y: 100 }, 'top')).toBe('M 0 0 C 60 0, 300 40, 300 100')
  })
})
