// The split boundary between source and preview, as a percentage of the width.
export const SPLIT_MIN = 20
export const SPLIT_MAX = 80

export function clampSplit(percent: number): number {
  if (!Number.isFinite(percent)) return 50
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, percent))
}
