// The back end counts lines of search hits and code symbols from 1; the
// editor and its page events count from 0.
export function editorLine(backendLine: number): number {
  return Math.max(0, Math.floor(backendLine) - 1)
}
