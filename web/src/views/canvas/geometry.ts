// Plane geometry of the canvas board: sides, anchors, curves, snapping,
// the view transform (pan and zoom about a point) and fitting.

export type Side = 'top' | 'right' | 'bottom' | 'left'
export const SIDES: readonly Side[] = ['top', 'right', 'bottom', 'left']

export interface Rect {
  x: number
  y: number
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

/** Screen = world × scale + offset. */
export interface ViewTransform {
  x: number
  y: number
  scale: number
}

export const MIN_SCALE = 0.15
export const MAX_SCALE = 3
export const ZOOM_STEP = 1.12
export const MIN_WIDTH = 160
export const MIN_HEIGHT = 100
export const FIT_MARGIN = 80
export const CURVE_REACH = 60
export const DRAG_THRESHOLD = 4

export function isSide(value: unknown): value is Side {
  return typeof value === 'string' && (SIDES as readonly string[]).includes(value)
}

/** The middle of a side of a rectangle. */
export function sideAnchor(r: Rect, side: Side): Point {
  switch (side) {
    case 'top':
      return { x: r.x + r.width / 2, y: r.y }
    case 'bottom':
      return { x: r.x + r.width / 2, y: r.y + r.height }
    case 'left':
      return { x: r.x, y: r.y + r.height / 2 }
    case 'right':
      return { x: r.x + r.width, y: r.y + r.height / 2 }
  }
}

/** The side whose middle lies nearest to `p` (ties go to the earlier of top, right, bottom, left). */
export function nearestSide(r: Rect, p: Point): Side {
  let best: Side = 'top'
  let bestDistance = Infinity
  for (const side of SIDES) {
    const a = sideAnchor(r, side)
    const d = (a.x - p.x) ** 2 + (a.y - p.y) ** 2
    if (d < bestDistance) {
      bestDistance = d
      best = side
    }
  }
  return best
}

export function centre(r: Rect): Point {
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 }
}

export function contains(r: Rect, p: Point): boolean {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height
}

const OUTWARD: Record<Side, Point> = {
  top: { x: 0, y: -1 },
  right: { x: 1, y: 0 },
  bottom: { x: 0, y: 1 },
  left: { x: -1, y: 0 },
}

/** A cubic curve from one side to another, control points reaching outward. */
export function curvePath(from: Point, fromSide: Side, to: Point, toSide: Side): string {
  const a = OUTWARD[fromSide]
  const b = OUTWARD[toSide]
  const c1 = { x: from.x + a.x * CURVE_REACH, y: from.y + a.y * CURVE_REACH }
  const c2 = { x: to.x + b.x * CURVE_REACH, y: to.y + b.y * CURVE_REACH }
  return `M ${from.x} ${from.y} C ${c1.x} ${c1.y}, ${c2.x} ${c2.y}, ${to.x} ${to.y}`
}

/** Moves a rectangle by a world-space delta from its start, on whole units. */
export function movedRect(start: Rect, dx: number, dy: number): Rect {
  return { ...start, x: Math.round(start.x + dx), y: Math.round(start.y + dy) }
}

/** Resizes from the bottom-right corner, on whole units and never below the minimum size. */
export function resizedRect(start: Rect, dx: number, dy: number): Rect {
  return {
    ...start,
    width: Math.max(MIN_WIDTH, Math.round(start.width + dx)),
    height: Math.max(MIN_HEIGHT, Math.round(start.height + dy)),
  }
}

export function clampScale(scale: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale))
}

/** Zooms by `factor` keeping the world point under the screen point `p` in place. */
export function zoomAbout(view: ViewTransform, factor: number, p: Point): ViewTransform {
  const scale = clampScale(view.scale * factor)
  const k = scale / view.scale
  return { scale, x: p.x - (p.x - view.x) * k, y: p.y - (p.y - view.y) * k }
}

export function toWorld(view: ViewTransform, p: Point): Point {
  return { x: (p.x - view.x) / view.scale, y: (p.y - view.y) / view.scale }
}

export function boundsOf(rects: readonly Rect[]): Rect | null {
  if (!rects.length) return null
  let minX = Infinity
  let minY = Infinity
  let maxX = -Infinity
  let maxY = -Infinity
  for (const r of rects) {
    minX = Math.min(minX, r.x)
    minY = Math.min(minY, r.y)
    maxX = Math.max(maxX, r.x + r.width)
    maxY = Math.max(maxY, r.y + r.height)
  }
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY }
}

/** Shows every rectangle with a margin, centred, never enlarged beyond 1. */
export function fitView(rects: readonly Rect[], viewWidth: number, viewHeight: number): ViewTransform {
  const b = boundsOf(rects)
  if (!b) return { x: 0, y: 0, scale: 1 }
  const room = (size: number) => Math.max(1, size - 2 * FIT_MARGIN)
  const scale = clampScale(Math.min(1, room(viewWidth) / Math.max(1, b.width), room(viewHeight) / Math.max(1, b.height)))
  return {
    scale,
    x: viewWidth / 2 - (b.x + b.width / 2) * scale,
    y: viewHeight / 2 - (b.y + b.height / 2) * scale,
  }
}

/** Where a new item goes: the view's centre less the fixed offset (180, 100), so a text card sits centred. */
export function placeAtCentre(view: ViewTransform, viewWidth: number, viewHeight: number): Point {
  const c = toWorld(view, { x: viewWidth / 2, y: viewHeight / 2 })
  return { x: Math.round(c.x - 180), y: Math.round(c.y - 100) }
}
