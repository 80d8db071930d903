// The note syntax on top of CommonMark: wiki links and embeds, tags and
// highlights, as markdown-it inline rules producing their own tokens.
import type { MarkdownIt, StateInline } from 'markdown-it'
import { parseWikiInner } from './wikiLink'

const BANG = 0x21
const HASH = 0x23
const EQ = 0x3d
const LBRACKET = 0x5b

const TAG = /^#([\p{L}\p{N}_][\p{L}\p{N}_/-]*)/u
const TAG_BEFORE = /[\s(\u3000]/

function wikiRule(state: StateInline, silent: boolean): boolean {
  const src = state.src
  let pos = state.pos
  const embed = src.charCodeAt(pos) === BANG
  if (embed) pos++
  if (src.charCodeAt(pos) !== LBRACKET || src.charCodeAt(pos + 1) !== LBRACKET) return false
  const close = src.indexOf(']]', pos + 2)
  if (close < 0 || close > state.posMax) return false
  const inner = src.slice(pos + 2, close)
  if (!inner || inner.includes('[') || inner.includes('\n')) return false
  if (!silent) {
    const token = state.push(embed ? 'wiki_embed' : 'wiki_link', '', 0)
    token.meta = { ...parseWikiInner(inner) }
    token.content = src.slice(state.pos, close + 2)
  }
  state.pos = close + 2
  return true
}

function tagRule(state: StateInline, silent: boolean): boolean {
  const pos = state.pos
  if (state.src.charCodeAt(pos) !== HASH) return false
  if (pos > 0 && !TAG_BEFORE.test(state.src[pos - 1])) return false
  const m = TAG.exec(state.src.slice(pos, state.posMax))
  if (!m) return false
  const tag = m[1].replace(/\/+$/, '')
  if (!tag || /^[0-9]+$/.test(tag)) return false
  if (!silent) {
    const token = state.push('note_tag', '', 0)
    token.meta = { tag }
  }
  state.pos = pos + m[0].length
  return true
}

function highlightRule(state: StateInline, silent: boolean): boolean {
  const { src, pos } = state
  if (src.charCodeAt(pos) !== EQ || src.charCodeAt(pos + 1) !== EQ) return false
  const m = /^==([^=\n]+)==/.exec(src.slice(pos, state.posMax))
  if (!m) return false
  if (!silent) {
    const oldMax = state.posMax
    state.push('mark_open', 'mark', 1)
    state.pos = pos + 2
    state.posMax = pos + 2 + m[1].length
    state.md.inline.tokenize(state)
    state.posMax = oldMax
    state.push('mark_close', 'mark', -1)
  }
  state.pos = pos + m[0].length
  return true
}

export function noteSyntax(md: MarkdownIt): void {
  md.inline.ruler.before('emphasis', 'wiki_link', wikiRule)
  md.inline.ruler.before('emphasis', 'note_tag', tagRule)
  md.inline.ruler.before('emphasis', 'highlight', highlightRule)
}
