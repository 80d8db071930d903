// Noticing that the user changed a heading's text: the heading the cursor is
// on is remembered as it was, and when the cursor leaves that line (or the
// editor loses focus) with the text changed, the change is reported once.
// Never while typing: the links that named the old text are offered an update
// only when the edit is done.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language'
import { Transaction, type EditorState, type Extension } from '@codemirror/state'
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view'

export interface HeadingEdit {
  oldHeading: string
  newHeading: string
}

/** The text of an ATX heading line ("## Goals ##" → "Goals"); null for any other line. */
export function headingText(line: string): string | null {
  const m = /^ {0,3}#{1,6}(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/.exec(line)
  if (!m) return null
  return (m[1] ?? '').trim()
}

/** The heading change between two texts of one heading line; null when there is none to report. */
export function headingEdit(before: string | null, after: string | null): HeadingEdit | null {
  if (before === null || after === null || before === '' || after === '' || before === after) return null
  return { oldHeading: before, newHeading: after }
}

// Whether the line starting at `from` is a heading by the markdown syntax
// tree (so a "#" line inside a code fence is not one).
function isHeadingLine(state: EditorState, from: number, to: number): boolean {
  let found = false
  // Parsed up to the line (the tree may lag behind a fresh text).
  const tree = ensureSyntaxTree(state, to, 50) ?? syntaxTree(state)
  tree.iterate({
    from,
    to,
    enter: (node) => {
      if (node.name.startsWith('ATXHeading') && node.from >= from && node.from <= to) found = true
      return !found
    },
  })
  return found
}

interface Watched {
  from: number // where the line starts, mapped through edits
  text: string
}

function watchAtCursor(state: EditorState): Watched | null {
  const line = state.doc.lineAt(state.selection.main.head)
  if (!isHeadingLine(state, line.from, line.to)) return null
  const text = headingText(line.text)
  return text ? { from: line.from, text } : null
}

// Whether the update's edits were made by the user (typing, deleting,
// pasting, undoing), not a text taken in from elsewhere.
function userEdit(u: ViewUpdate): boolean {
  return u.transactions.some((tr) => tr.docChanged && tr.annotation(Transaction.userEvent) !== undefined)
}

/** Calls `onEdit` when a heading's text was changed and the cursor has left it. */
export function headingEdits(onEdit: (edit: HeadingEdit) => void): Extension {
  return ViewPlugin.fromClass(
    class {
      watched: Watched | null

      constructor(view: EditorView) {
        this.watched = watchAtCursor(view.state)
      }

      update(u: ViewUpdate): void {
        if (u.docChanged && !userEdit(u)) {
          // Replaced from outside: whatever was being edited is gone.
          this.watched = watchAtCursor(u.state)
          return
        }
        if (this.watched && u.docChanged) this.watched.from = u.changes.mapPos(this.watched.from, -1)
        const cursorLine = u.state.doc.lineAt(u.state.selection.main.head)
        const blurred = u.focusChanged && !u.view.hasFocus
        if (!this.watched) {
          // Only a heading the cursor arrives at: one being typed anew has no old text.
          if (!u.docChanged) this.watched = watchAtCursor(u.state)
          return
        }
        const line = u.state.doc.lineAt(this.watched.from)
        if (line.number === cursorLine.number && !blurred) return
        const now = isHeadingLine(u.state, line.from, line.to) ? headingText(line.text) : null
        const edit = headingEdit(this.watched.text, now)
        this.watched = blurred ? (now ? { from: line.from, text: now } : null) : watchAtCursor(u.state)
        if (edit) onEdit(edit)
      }
    },
  )
}
