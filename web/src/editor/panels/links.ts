// The active note's outgoing links: one entry per linked note (however many
// titles or aliases name it), labelled by alias, else the resolved note's
// title, else the target. Embedded files that are not notes (images and
// other attachments) are attachments, never missing notes.
import { embedImagePath } from '../../markdown/embeds'
import { isImageTarget } from '../../markdown/wikiLink'
import { extensionOf } from '../fileKinds'

export interface OutgoingLink {
  target: string
  label: string
  /** The linked note, or for an attachment the file's vault path; null when unresolved. */
  path: string | null
  line: number
  attachment: boolean
}

interface LinkRecord {
  target: string
  alias?: unknown
  line?: unknown
  embed?: unknown
}

/** A link to a file that is not a note: any image, or an embed of a name with another extension. */
function isAttachmentLink(target: string, embed: boolean): boolean {
  if (isImageTarget(target)) return true
  const ext = extensionOf(target)
  return embed && ext !== 'md' && ext !== 'markdown' && /^[a-z][a-z0-9]{0,7}$/.test(ext)
}

export function outgoingLinks(
  links: readonly LinkRecord[],
  resolve: (target: string) => { path: string } | null,
  titleOf: (path: string) => string | undefined,
  attachmentsDir = 'assets',
): OutgoingLink[] {
  const seen = new Set<string>()
  const out: OutgoingLink[] = []
  for (const link of links) {
    const target = String(link.target ?? '')
    if (!target) continue
    const line = Number(link.line ?? 0)
    const alias = typeof link.alias === 'string' && link.alias ? link.alias : ''
    const resolved = resolve(target)?.path ?? null
    if (!resolved && isAttachmentLink(target, link.embed === true)) {
      const path = isImageTarget(target) ? embedImagePath(target, attachmentsDir) : target.replace(/^\/+/, '')
      const key = 'file:' + path
      if (seen.has(key)) continue
      seen.add(key)
      out.push({ target, label: alias || path.slice(path.lastIndexOf('/') + 1), path, line, attachment: true })
      continue
    }
    const key = resolved ? 'note:' + resolved : 'missing:' + target.trim().toLowerCase()
    if (seen.has(key)) continue
    seen.add(key)
    const label = alias || (resolved ? titleOf(resolved) : undefined) || target
    out.push({ target, label, path: resolved, line, attachment: false })
  }
  return out
}
