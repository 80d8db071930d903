import { markdown, markdownLanguage } from '@codemirror/lang-markdown'
import { ensureSyntaxTree } from '@codemirror/language'
import { EditorState } from '@codemirror/state'
import { expect, it } from 'vitest'
import { frontMatter } from './frontMatter'

function topNodes(doc: string): string[] {
  const state = EditorState.create({ doc, extensions: [markdown({ base: markdownLanguage, extensions: [frontMatter] })] })
  const tree = ensureSyntaxTree(state, doc.length, 5000)!
  const out: string[] = []
  const cursor = tree.cursor()
  if (cursor.firstChild()) do out.push(cursor.name)
  while (cursor.nextSibling())
  return out
}

it('reads the front matter as one block, not as a setext heading', () => {
  expect(topNodes('---\ntitle: x\ntags: a\n---\n# Head\n')).toEqual(['FrontMatter', 'ATXHeading1'])
  expect(topNodes('text\n---\nmore\n---\n')).toEqual(['SetextHeading2', 'SetextHeading2'])
})
