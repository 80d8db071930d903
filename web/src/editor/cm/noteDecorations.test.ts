import { markdown, markdownLanguage } from '@codemirror/lang-markdown'
import { ensureSyntaxTree } from '@codemirror/language'
import { EditorState } from '@codemirror/state'
import { describe, expect, it } from 'vitest'
import { marksAt, NOTE_SYNTAX } from './noteDecorations'

/** The note syntax the source editor marks in `doc`. */
function marked(doc: string): string[] {
  const state = EditorState.create({ doc, extensions: [markdown({ base: markdownLanguage })] })
  ensureSyntaxTree(state, state.doc.length, 5000)
  return [...doc.matchAll(NOTE_SYNTAX)].filter((m) => marksAt(state, m.index!, m[0])).map((m) => m[0])
}

describe('note syntax marks in the source', () => {
  it.each([
    ['a #tag and (#paren) and 　#wide', ['#tag', '#paren', '#wide']],
    ['see page#section and #123 but #a1', ['#a1']],
    ['`page#section and #tag` then #real', ['#real']],
    ['```\n#not-a-tag [[Nope]] ==no==\n```\n[[Yes]] ==hi==', ['[[Yes]]', '==hi==']],
    ['    indented #code\n\n![[img.png]]', ['![[img.png]]']],
  ])('%j marks %j', (doc, expected) => {
    expect(marked(doc)).toEqual(expected)
  })
})
