// Wiki links that name no note but a code symbol ("[[UserService#findAll]]"):
// after rendering, each unresolved link is asked of the code index once and,
// when it names code, shown and clicked as a code link.
import type { CodeLink } from '../api/types'
import { t } from '../i18n'

export type CodeResolver = (target: string) => Promise<CodeLink | null>

/** The target text the back end resolves: the note part and "#" + subpath. */
export function codeTarget(anchor: HTMLElement): string {
  const target = anchor.dataset.target ?? ''
  const subpath = anchor.dataset.subpath ?? ''
  return subpath ? `${target}#${subpath}` : target
}

/** Marks the code links among the unresolved links below `root`; stops when `current` turns false. */
export async function markCodeLinks(root: HTMLElement, resolve: CodeResolver, current: () => boolean): Promise<void> {
  const anchors = Array.from(root.querySelectorAll<HTMLAnchorElement>('a.internal-link.is-unresolved'))
  const asked = new Map<string, Promise<CodeLink | null>>()
  for (const anchor of anchors) {
    const target = codeTarget(anchor)
    if (!anchor.dataset.target) continue
    let found = asked.get(target)
    if (!found) {
      found = resolve(target).catch(() => null)
      asked.set(target, found)
    }
    const link = await found
    if (!current()) return
    if (!link) continue
    anchor.classList.remove('is-unresolved')
    anchor.classList.add('code-link')
    anchor.dataset.codePath = link.path
    anchor.dataset.codeLine = String(link.line)
    anchor.title = `${t('ln.codeLink', { kind: link.kind, name: link.name })} — ${link.path}:${link.line}`
  }
}
