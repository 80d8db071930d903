// Marks embeds, wiki links, highlights and tags in the markdown source.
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

const decorator = new MatchDecorator({ regexp: NOTE_SYNTAX, decoration: (m) => decorationFor(m[0]) })

export const noteDecorations = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet
    constructor(view: EditorView) {
      this.decorations = decorator.createDeco(view)
    }
    update(update: ViewUpdate) {
      this.decorations = decorator.updateDeco(update, this.decorations)
    }
  },
  { decorations: (v) => v.decorations },
)
