// What a click in the rendered preview means, decided from the clicked
// element alone; the preview component carries the action out.
import type { Jump } from '../stores/editor'
import { headingId } from '../markdown/slug'

export type PreviewAction =
  | { kind: 'local'; subpath: string }
  | { kind: 'open'; path: string; subpath: string }
  | { kind: 'create'; name: string }
  | { kind: 'code'; path: string; line: number }
  | { kind: 'tag'; tag: string }
  | { kind: 'external'; url: string }
  | { kind: 'none' }

export function previewAction(
  anchor: HTMLAnchorElement,
  resolve: (target: string) => { path: string } | null,
): PreviewAction {
  if (anchor.classList.contains('md-tag')) return { kind: 'tag', tag: anchor.dataset.tag ?? '' }
  if (anchor.classList.contains('internal-link')) {
    // Marked by markCodeLinks: a link that names no note but a code symbol.
    if (anchor.dataset.codePath) return { kind: 'code', path: anchor.dataset.codePath, line: Number(anchor.dataset.codeLine) || 1 }
    const target = anchor.dataset.target ?? ''
    const subpath = anchor.dataset.subpath ?? ''
    if (!target) return subpath ? { kind: 'local', subpath } : { kind: 'none' }
    const path = anchor.dataset.path || resolve(target)?.path
    return path ? { kind: 'open', path, subpath } : { kind: 'create', name: target }
  }
  const href = anchor.getAttribute('href') ?? ''
  if (/^https?:/i.test(href)) return { kind: 'external', url: href }
  if (href.startsWith('#') && href.length > 1) return { kind: 'local', subpath: decodeURIComponent(href.slice(1)) }
  return { kind: 'none' }
}

/** The jump that shows `subpath` of a note: the block's line, or the heading's anchor. */
export function jumpFor(subpath: string, blockLine: (id: string) => number | null): Jump | null {
  if (!subpath) return null
  if (subpath.startsWith('^')) {
    const line = blockLine(subpath.slice(1))
    return line === null ? null : { line }
  }
  return { anchor: subpath.startsWith('odx-h-') ? subpath : headingId(subpath) }
}
