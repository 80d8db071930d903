// Markdown to HTML for the preview, embeds, exports and agent replies:
// CommonMark without raw HTML, bare URLs linked, the note syntax, heading
// anchors, task boxes and vault images through the asset address.
import markdownIt, { type Env as MdEnv, type MarkdownIt, type Renderer, type StateCore, type Token } from 'markdown-it'
import { assetUrl as defaultAssetUrl } from '../api/asset'
import { splitFrontMatter } from './frontMatter'
import { noteSyntax } from './inlineRules'
import type { Resolution } from './linkResolve'
import { headingId, slugify } from './slug'
import type { WikiParts } from './wikiLink'

export type RenderMode = 'preview' | 'export'

export interface RenderContext {
  /** Resolves a wiki-link target; absent means every link counts as resolved. */
  resolve?: (target: string) => Resolution | null
  /** Text lookup for the few texts the renderer writes itself. */
  text?: (key: string, vars?: Record<string, string>) => string
  assetUrl?: (rel: string) => string
  mode?: RenderMode
}

interface Env extends MdEnv {
  ctx: RenderContext
  lineOffset: number
}

const ctxOf = (env: MdEnv | undefined): RenderContext => ((env as Env | undefined)?.ctx ?? {})

const PASSTHROUGH_SRC = /^(https?:|odxasset:|data:|blob:)/i

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}

function say(ctx: RenderContext, key: string, vars?: Record<string, string>): string {
  return ctx.text ? ctx.text(key, vars) : key
}

/** The vault-relative path written in an image source, or null when it is not a vault file. */
export function vaultImagePath(src: string): string | null {
  if (!src || PASSTHROUGH_SRC.test(src)) return null
  let rel = src
  try {
    rel = decodeURI(src)
  } catch {
    // keep the text as written
  }
  return rel.replace(/^\/+/, '')
}

/** Wiki-link text: the alias, else target (+ "#" + subpath), else the same-note text. */
export function wikiLabel(parts: WikiParts, ctx: RenderContext): string {
  if (parts.alias) return parts.alias
  if (parts.target) return parts.subpath ? `${parts.target}#${parts.subpath}` : parts.target
  return say(ctx, 'pv.self2', { sub: parts.subpath })
}

/** Export address of a note: its path without ".md" plus ".html", and the heading anchor. */
export function exportHref(path: string, subpath: string): string {
  const base = path.replace(/\.md$/i, '') + '.html'
  const anchor = subpath && !subpath.startsWith('^') ? '#' + headingId(subpath) : ''
  return encodeURI(base) + anchor
}

function renderWikiLink(tokens: Token[], idx: number, _o: unknown, env: MdEnv | undefined): string {
  const parts = tokens[idx].meta as unknown as WikiParts
  const ctx = ctxOf(env)
  const label = escapeHtml(wikiLabel(parts, ctx))
  const resolved = parts.target && ctx.resolve ? ctx.resolve(parts.target) : null
  const unresolved = !!parts.target && !!ctx.resolve && !resolved
  if (ctx.mode === 'export') {
    if (!parts.target) return `<a href="#${headingId(parts.subpath)}">${label}</a>`
    return `<a href="${escapeHtml(exportHref(resolved?.path ?? parts.target, parts.subpath))}">${label}</a>`
  }
  const cls = unresolved ? 'internal-link is-unresolved' : 'internal-link'
  const path = resolved ? ` data-path="${escapeHtml(resolved.path)}"` : ''
  return (
    `<a class="${cls}" href="#" data-target="${escapeHtml(parts.target)}" ` +
    `data-subpath="${escapeHtml(parts.subpath)}"${path}>${label}</a>`
  )
}

function renderEmbed(tokens: Token[], idx: number): string {
  const parts = tokens[idx].meta as unknown as WikiParts
  return `<div class="odx-embed" data-target="${escapeHtml(parts.target)}" data-subpath="${escapeHtml(parts.subpath)}"></div>`
}

function renderTag(tokens: Token[], idx: number, _o: unknown, env: MdEnv | undefined): string {
  const tag = escapeHtml(String(tokens[idx].meta?.tag ?? ''))
  if (ctxOf(env).mode === 'export') return `<code>#${tag}</code>`
  return `<a class="md-tag" href="#" data-tag="${tag}">#${tag}</a>`
}

// Paragraphs made of embeds alone are left out, so the embed blocks are not
// nested inside a paragraph; every block carries its source line for jumps
// and scrolling; list items starting with a task box get a check box.
function blockRule(state: StateCore): void {
  const offset = Number((state.env as Env).lineOffset ?? 0)
  const tokens = state.tokens
  for (let i = 0; i < tokens.length; i++) {
    const tok = tokens[i]
    if (tok.map && tok.nesting === 1) tok.attrSet('data-line', String(tok.map[0] + offset))
    if (tok.type === 'heading_open') {
      const inline = tokens[i + 1]
      tok.attrSet('id', headingId(inline.content))
      tok.attrSet('data-heading', inline.content)
    }
    if (tok.type !== 'inline' || !tok.children) continue
    const kids = tok.children
    if (tokens[i - 1]?.type === 'paragraph_open' && kids.some((k) => k.type === 'wiki_embed')) {
      if (kids.every((k) => k.type === 'wiki_embed' || k.type === 'softbreak' || (k.type === 'text' && !k.content.trim()))) {
        tokens[i - 1].hidden = true
        tokens[i + 1].hidden = true
        for (const k of kids) if (k.type === 'softbreak') k.hidden = true
      }
    }
    if (tokens[i - 1]?.type === 'paragraph_open' && tokens[i - 2]?.type === 'list_item_open') addTaskBox(tokens[i - 2], kids, state)
    hideBlockIds(tokens[i - 1]?.hidden ? tokens[i - 2] : tokens[i - 1], kids)
  }
}

const BLOCK_ID_AT_END = /(?:^|[ \t]+)\^([A-Za-z0-9-]+)[ \t]*$/

// A block id ("text ^intro") marks its line for links and embeds; it is not
// shown. The block keeps it as a data attribute.
function hideBlockIds(open: Token | undefined, kids: Token[]): void {
  for (let k = 0; k < kids.length; k++) {
    const kid = kids[k]
    const next = kids[k + 1]
    if (kid.type !== 'text' || (next && next.type !== 'softbreak' && next.type !== 'hardbreak')) continue
    const m = BLOCK_ID_AT_END.exec(kid.content)
    if (!m) continue
    kid.content = kid.content.slice(0, m.index)
    if (open && open.nesting === 1 && !open.attrGet('data-block')) open.attrSet('data-block', m[1])
  }
}

function addTaskBox(item: Token, kids: Token[], state: StateCore): void {
  const first = kids[0]
  if (!first || first.type !== 'text') return
  const m = /^\[([ xX])\](?=\s|$)/.exec(first.content)
  if (!m) return
  first.content = first.content.slice(3).replace(/^\s/, '')
  const box = new state.Token('html_inline', '', 0)
  box.content = `<input type="checkbox" class="task-box" disabled${m[1] === ' ' ? '' : ' checked'}> `
  kids.unshift(box)
  item.attrJoin('class', 'task-list-item')
}

function createMarkdown(): MarkdownIt {
  const md = markdownIt({ html: false, linkify: true, breaks: false })
  md.use(noteSyntax)
  md.core.ruler.push('odx_blocks', blockRule)
  md.renderer.rules.wiki_link = renderWikiLink
  md.renderer.rules.wiki_embed = renderEmbed
  md.renderer.rules.note_tag = renderTag
  md.renderer.rules.mark_open = (_t, _i, _o, env) => (ctxOf(env).mode === 'export' ? '<strong>' : '<mark>')
  md.renderer.rules.mark_close = (_t, _i, _o, env) => (ctxOf(env).mode === 'export' ? '</strong>' : '</mark>')
  const image = md.renderer.rules.image!
  md.renderer.rules.image = (tokens, idx, options, env, self: Renderer) => {
    const tok = tokens[idx]
    const rel = vaultImagePath(String(tok.attrGet('src') ?? ''))
    if (rel !== null) {
      tok.attrSet('src', (ctxOf(env).assetUrl ?? defaultAssetUrl)(rel))
      tok.attrSet('data-vault-path', rel)
    }
    tok.attrSet('loading', 'lazy')
    return image(tokens, idx, options, env, self)
  }
  return md
}

let shared: MarkdownIt | null = null

/** Renders a markdown body (no front matter handling); `lineOffset` is the body's first file line. */
export function renderBody(body: string, ctx: RenderContext = {}, lineOffset = 0): string {
  shared ??= createMarkdown()
  const env: Env = { ctx, lineOffset }
  return shared.render(body, env)
}

/** Renders a whole note: the front matter is removed first. */
export function renderNote(text: string, ctx: RenderContext = {}): string {
  const { body, bodyLine } = splitFrontMatter(text)
  return renderBody(body, ctx, bodyLine)
}

export { slugify }
