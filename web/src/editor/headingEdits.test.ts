import { markdown, markdownLanguage } from '@codemirror/lang-markdown'
import { EditorState } from '@codemirror/state'
import { EditorView } from '@codemirror/view'
import { describe, expect, it } from 'vitest'
import { headingEdits, headingText, type HeadingEdit } from './headingEdits'

describe('heading text', () => {
  it.each([
    ['## Goals', 'Goals'],
    ['# Goals ##', 'Goals'],
    ['   ### a # b  ', 'a # b'],
    ['#', ''],
    ['#Goals', null],
    ['    # indented code', null],
    ['####### seven', null],
    ['text', null],
  ])('%j → %j', (line, text) => expect(headingText(line)).toBe(text))
})

// A real editor over `doc` with the cursor at `at`, recording the reported edits.
function editorOn(doc: string, at: number) {
  const edits: HeadingEdit[] = []
  const view = new EditorView({
    state: EditorState.create({
      doc,
      selection: { anchor: at },
      extensions: [markdown({ base: markdownLanguage }), headingEdits((e) => edits.push(e))],
    }),
  })
  const type = (from: number, to: number, insert: string) =>
    view.dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: 'input.type' })
  const moveTo = (pos: number) => view.dispatch({ selection: { anchor: pos } })
  return { view, edits, type, moveTo }
}

describe('heading edits', () => {
  const doc = '# Plan\n## Goals\ntext [[#Goals]]\n```\n# not a heading\n```\n'
  const goals = doc.indexOf('Goals')

  it('reports a changed heading once, when the cursor leaves its line, not while typing', () => {
    const e = editorOn(doc, goals + 5)
    e.type(goals, goals + 5, 'A')
    e.type(goals + 1, goals + 1, 'ims')
    expect(e.edits).toEqual([])
    e.moveTo(goals + 2) // still on the line
    expect(e.edits).toEqual([])
    e.moveTo(0)
    expect(e.edits).toEqual([{ oldHeading: 'Goals', newHeading: 'Aims' }])
    e.moveTo(e.view.state.doc.length)
    expect(e.edits).toHaveLength(1)
  })

  it('reports nothing for an unchanged, emptied or newly typed heading, nor inside a code fence', () => {
    const e = editorOn(doc, goals + 5)
    e.type(goals + 5, goals + 5, 'x')
    e.type(goals + 5, goals + 6, '') // typed and taken back
    e.moveTo(0)
    e.moveTo(goals)
    e.type(goals, goals + 5, '') // "## " has no text
    e.moveTo(0)
    const end = e.view.state.doc.length
    e.type(end, end, '## Fresh') // a heading typed where none was
    e.moveTo(0)
    const fenced = e.view.state.doc.toString().indexOf('not a heading')
    e.moveTo(fenced)
    e.type(fenced, fenced + 3, 'now')
    e.moveTo(0)
    expect(e.edits).toEqual([])
  })

  it('ignores a heading changed by text replaced from outside', () => {
    const e = editorOn(doc, goals)
    e.type(goals, goals + 5, 'Aims')
    e.view.dispatch({ changes: { from: 0, to: e.view.state.doc.length, insert: doc } }) // reloaded from disk
    e.moveTo(0)
    expect(e.edits).toEqual([])
  })
})
