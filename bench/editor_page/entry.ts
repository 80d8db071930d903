// Page-side measurements of the editor, bundled and run in Chromium by
// bench/editor_bench.mjs: preview rendering of a large note and typing into
// a large note.
import { ensureSyntaxTree } from '@codemirror/language'
import { EditorState } from '@codemirror/state'
import { EditorView } from '@codemirror/view'
import { markdownExtensions } from '../../web/src/editor/cm/setup'
import { fillEmbeds } from '../../web/src/markdown/embeds'
import { makeResolver } from '../../web/src/markdown/linkResolve'
import { renderNote } from '../../web/src/markdown/renderer'
import previewCss from '../../web/src/editor/editor.css?inline'

const style = document.createElement('style')
style.textContent = previewCss
document.head.appendChild(style)

const notes = Array.from({ length: 2000 }, (_, i) => ({ path: `dir${i % 20}/Note ${i}.md`, title: `Note ${i}`, aliases: [`alias ${i}`] }))
const embedded = '# Embedded\n\nSome **text** with [[Note 1]] and #tag.\n\n## Part\n\nmore text ^b1\n'

function bigNote(): string {
  const lines: string[] = ['---', 'tags: [bench]', '---']
  for (let i = 0; lines.length < 5000; i++) {
    if (i % 100 === 0) lines.push(`## Section ${i}`, '')
    if (i % 94 === 7) lines.push('', `![[Note ${i % 300}#Part]]`, '')
    else if (i % 10 === 0) lines.push(`Line ${i} links [[Note ${i % 700}|note ${i}]] and #topic/${i % 9} with ==mark==.`)
    else if (i % 13 === 0) lines.push(`- [ ] task ${i} \`code\` https://example.org/${i}`)
    else lines.push(`Plain line ${i} of text with *emphasis* and more words to wrap around the view.`)
  }
  return lines.join('\n')
}

declare global {
  interface Window {
    benchRender: (runs: number) => Promise<{ times: number[]; parts: number[][]; links: number; embeds: number }>
    setupTyping: (bytes: number, report?: boolean, bare?: boolean) => void
  }
}

window.benchRender = async (runs) => {
  const text = bigNote()
  const root = document.getElementById('out')!
  root.className = 'odx-preview markdown-body'
  const times: number[] = []
  const parts: number[][] = []
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now()
    const ctx = { resolve: makeResolver(notes), text: (k: string) => k }
    const html = renderNote(text, ctx)
    const t1 = performance.now()
    root.innerHTML = html
    const t2 = performance.now()
    await fillEmbeds(root, { ...ctx, readNote: async () => embedded })
    const t3 = performance.now()
    await new Promise((r2) => requestAnimationFrame(() => setTimeout(r2, 0)))
    times.push(performance.now() - t0)
    parts.push([t1 - t0, t2 - t1, t3 - t2, performance.now() - t3])
  }
  return {
    times,
    parts,
    links: root.querySelectorAll(':scope > * a.internal-link').length,
    embeds: root.querySelectorAll(':scope > .odx-embed').length,
  }
}

window.setupTyping = (bytes, report = true, bare = false) => {
  const base = bigNote()
  let doc = ''
  while (doc.length < bytes) doc += base + '\n'
  const host = document.getElementById('editor')!
  let reported = ''
  const view = new EditorView({
    parent: host,
    state: EditorState.create({
      doc,
      // `bare`: plain CodeMirror with line wrapping, the floor our extensions add to.
      extensions: [
        bare
          ? EditorView.lineWrapping
          : markdownExtensions({ completion: { notes: () => [], tags: () => [], countText: String }, format: () => {} }),
        // What the page does with every change: hand the whole text to the store.
        EditorView.updateListener.of((u) => {
          if (report && u.docChanged) reported = u.state.doc.toString()
        }),
      ],
    }),
  })
  ;(window as unknown as { reportedLength: () => number }).reportedLength = () => reported.length
  // Steady-state typing: the note has been parsed once, as it is a moment after opening.
  ensureSyntaxTree(view.state, view.state.doc.length, 20000)
  view.dispatch({ selection: { anchor: Math.floor(doc.length / 2) }, scrollIntoView: true })
  view.focus()
}
