// Filling the embed blocks a render left empty: images, whole notes, blocks
// and sections, recursing into embedded notes up to three levels deep.
import { assetUrl as defaultAssetUrl } from '../api/asset'
import { extractBlock, extractSection } from './extract'
import { splitFrontMatter } from './frontMatter'
import { escapeHtml, renderBody, type RenderContext } from './renderer'
import { isImageTarget } from './wikiLink'

export const MAX_EMBED_DEPTH = 3

export interface EmbedContext extends RenderContext {
  /** Reads a note's text; a rejection shows the read-failure text. */
  readNote: (path: string) => Promise<string>
  /** Folder of attachments for bare image names (default "assets"). */
  attachmentsDir?: string
  /** Title of a note by path (default: the file stem). */
  titleOf?: (path: string) => string
}

function stem(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1)
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(0, dot) : name
}

function say(ctx: EmbedContext, key: string, vars?: Record<string, string>): string {
  return ctx.text ? ctx.text(key, vars) : key
}

/** The vault path of an embedded image: a bare name lives in the attachments folder. */
export function embedImagePath(target: string, attachmentsDir = 'assets'): string {
  if (target.includes('/')) return target.replace(/^\/+/, '')
  const dir = attachmentsDir.trim().replace(/^\/+|\/+$/g, '') || 'assets'
  return `${dir}/${target}`
}

/** The part of a note an embed shows, or null when the block or heading is missing. */
export function embedPart(text: string, subpath: string): string | null {
  const body = splitFrontMatter(text).body
  if (!subpath) return body
  return subpath.startsWith('^') ? extractBlock(body, subpath.slice(1)) : extractSection(body, subpath)
}

async function embedHtml(el: HTMLElement, ctx: EmbedContext): Promise<string> {
  const target = el.dataset.target ?? ''
  const subpath = el.dataset.subpath ?? ''
  const name = subpath ? `${target}#${subpath}` : target
  const missing = (text: string) =>
    ctx.mode === 'export'
      ? `<blockquote>${escapeHtml(say(ctx, 'ex.embedMissing', { name }))}</blockquote>`
      : `<div class="odx-embed-missing">${escapeHtml(text)}</div>`
  if (isImageTarget(target)) {
    const src = (ctx.assetUrl ?? defaultAssetUrl)(embedImagePath(target, ctx.attachmentsDir))
    return `<img src="${escapeHtml(src)}" alt="${escapeHtml(target)}" loading="lazy">`
  }
  const resolved = target ? ctx.resolve?.(target) : null
  if (!resolved) return missing(say(ctx, 'pv.notFound', { name: target }))
  let text: string
  try {
    text = await ctx.readNote(resolved.path)
  } catch {
    return missing(say(ctx, 'pv.readFail', { name: target }))
  }
  const part = embedPart(text, subpath)
  if (part === null) return missing(say(ctx, 'pv.notFound', { name }))
  const body = renderBody(part, { ...ctx, mode: ctx.mode })
  if (ctx.mode === 'export') return `<div class="odx-embed-body">${body}</div>`
  const title = escapeHtml((ctx.titleOf ?? stem)(resolved.path))
  return (
    `<div class="odx-embed-head"><a class="internal-link" href="#" data-target="${escapeHtml(target)}" ` +
    `data-subpath="${escapeHtml(subpath)}" data-path="${escapeHtml(resolved.path)}">${title}</a></div>` +
    `<div class="odx-embed-body">${body}</div>`
  )
}

/**
 * Fills every empty embed block under `root`; embeds inside filled content
 * are filled too, down to depth 3 (the note's own embeds are depth 1).
 * Returns when all are filled; `isCurrent` stops work for a stale render.
 */
export async function fillEmbeds(
  root: HTMLElement,
  ctx: EmbedContext,
  depth = 1,
  isCurrent: () => boolean = () => true,
): Promise<void> {
  if (depth > MAX_EMBED_DEPTH) return
  const blocks = [...root.querySelectorAll<HTMLElement>('.odx-embed:not([data-filled])')]
  await Promise.all(
    blocks.map(async (el) => {
      el.setAttribute('data-filled', String(depth))
      const html = await embedHtml(el, ctx)
      if (!isCurrent()) return
      el.innerHTML = html
      await fillEmbeds(el, ctx, depth + 1, isCurrent)
    }),
  )
}
