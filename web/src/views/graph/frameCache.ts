// Pure helpers for drawing a large graph within a frame's budget: which links
// a moving layout shows, which links touch the visible area, and how a cached
// drawing maps onto a moved view.

export interface Area {
  x0: number
  y0: number
  x1: number
  y1: number
}

export interface Point {
  x?: number
  y?: number
}

/** Every `stride`-th link is drawn while the layout moves, so a frame stays short. */
export function sampleStride(count: number, budget: number): number {
  return count <= budget ? 1 : Math.ceil(count / Math.max(1, budget))
}

/** Whether the segment's bounding box meets the area (cheap and never misses a visible line). */
export function segmentMeets(a: Point, b: Point, v: Area): boolean {
  if (a.x === undefined || a.y === undefined || b.x === undefined || b.y === undefined) return false
  const x0 = a.x < b.x ? a.x : b.x
  const x1 = a.x < b.x ? b.x : a.x
  const y0 = a.y < b.y ? a.y : b.y
  const y1 = a.y < b.y ? b.y : a.y
  return x1 >= v.x0 && x0 <= v.x1 && y1 >= v.y0 && y0 <= v.y1
}

/**
 * Whether every point is placed and inside the area: then every segment
 * between them meets it, and testing each one is wasted.
 */
export function allWithin(points: readonly Point[], v: Area): boolean {
  for (const p of points) {
    if (p.x === undefined || p.y === undefined || !(p.x >= v.x0 && p.x <= v.x1 && p.y >= v.y0 && p.y <= v.y1)) return false
  }
  return true
}

/** A canvas transform with scale only on the diagonal (what the view uses). */
export interface ViewTransform {
  k: number
  x: number
  y: number
}

export const sameTransform = (a: ViewTransform, b: ViewTransform) => a.k === b.k && a.x === b.x && a.y === b.y

/**
 * The transform that places a drawing made under `then` where it belongs under
 * `now` (both map graph units to device pixels).
 */
export function relativeTransform(then: ViewTransform, now: ViewTransform): ViewTransform {
  const k = now.k / then.k
  return { k, x: now.x - then.x * k, y: now.y - then.y * k }
}
