// Marks embeds, wiki links, highlights and tags in the markdown source, by
// the preview's rules: a tag starts a word (after a line start, white space,
// "(" or an ideographic space), and nothing inside code is marked.
import { syntaxTree } from '@codemirror/language'
import type { EditorState } from '@codemirror/state'
import { Decoration, MatchDecorator, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view'

export const NOTE_SYNTAX = /!?\[\[[^[\]\n]+\]\]|#[\p{L}\p{N}_][\p{L}\p{N}_/-]*|==[^=\n]+==/gu

const marks = {
  embed: Decoration.mark({ class: 'cm-odx-embed' }),
  link: Decoration.mark({ class: 'cm-odx-wikilink' }),
  mark: Decoration.mark({ class: 'cm-odx-highlight' }),
  tag: Decoration.mark({ class: 'cm-odx-tag' }),
}

export function decorationFor(text: string): Decoration {
  if (text.startsWith('!')) return marks.embed
  if (text.startsWith('[[')) return marks.link
  if (text.startsWith('==')) return marks.mark
  return marks.tag
}

const CODE_NODES = new Set(['InlineCode', 'CodeText', 'FencedCode', 'CodeBlock', 'CodeMark'])

/** Whether `pos` lies inside inline code or a code block of the markdown tree. */
export function inCode(state: EditorState, pos: number): boolean {
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, 1); node; node = node.parent)
    if (CODE_NODES.has(node.name)) return true
  return false
}

/** Whether the match `text` at `from` is marked: tags only where a word starts, all digits excepted. */
export function marksAt(state: EditorState, from: number, text: string): boolean {
  if (text.startsWith('#')) {
    const before = from > 0 ? state.sliceDoc(from - 1, from) : ''
    if (before && !/[\s(\u3000]/.test(before)) return false
    if (/^#\p{N}+$/u.test(text)) return false
  }
  return !inCode(state, from)
}

const decorator = new MatchDecorator({
  regexp: NOTE_SYNTAX,
  decorate: (add, from, to, match, view) => {
    if (marksAt(view.state, from, match[0])) add(from, to, decorationFor(match[0]))
  },
})

export const noteDecorations = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet
    constructor(view: EditorView) {
      this.decorations = decorator.createDeco(view)
    }
    update(update: ViewUpdate) {
      // The code spans come from the syntax tree, which may arrive after the text.
      if (syntaxTree(update.startState) !== syntaxTree(update.state)) this.decorations = decorator.createDeco(update.view)
      else this.decorations = decorator.updateDeco(update, this.decorations)
    }
  },
  { decorations: (v) => v.decorations },
)
