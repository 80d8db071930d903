// Extension sets of the source editor: a shared core, then markdown notes
// (wrapping, list continuation, note syntax marks, completion, Ctrl+B/I) or
// code files (line numbers, the syntax mode, two-space indentation).
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete'
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands'
import { markdown, markdownLanguage } from '@codemirror/lang-markdown'
import { tags as t } from '@lezer/highlight'
import {
  bracketMatching,
  HighlightStyle,
  foldGutter,
  indentOnInput,
  indentUnit,
  syntaxHighlighting,
} from '@codemirror/language'
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search'
import type { Extension } from '@codemirror/state'
import {
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
} from '@codemirror/view'
import type { CodeMode } from '../fileKinds'
import { codeHighlight } from './codeHighlight'
import { completionIcon } from './completionIcons'
import { symbolCompletion, tagCompletion, wikiCompletion, type CompletionData } from './completion'
import { frontMatter } from './frontMatter'
import { languageFor } from './languages'
import { noteDecorations } from './noteDecorations'

const colors = EditorView.theme({
  '&': { height: '100%', color: 'var(--text)', backgroundColor: 'transparent' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { overflow: 'auto' },
  // The browser's own caret and selection: a drawn selection layer costs
  // about 5 ms per keystroke in a large note.
  '.cm-content': { caretColor: 'var(--text)' },
  '.cm-gutters': { backgroundColor: 'transparent', color: 'var(--text-muted)', border: 'none' },
  '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'color-mix(in srgb, var(--bg-hover) 45%, transparent)' },
  '& ::selection': {
    backgroundColor: 'color-mix(in srgb, var(--accent) 30%, transparent) !important',
  },
  '.cm-odx-wikilink': { color: 'var(--accent)' },
  '.cm-odx-embed': { color: 'var(--accent)', fontStyle: 'italic' },
  '.cm-odx-tag': { color: 'var(--ok)' },
  '.cm-odx-highlight': { backgroundColor: 'color-mix(in srgb, var(--warn) 35%, transparent)' },
  '.cm-tooltip': { backgroundColor: 'var(--bg-raised)', border: '1px solid var(--border)', color: 'var(--text)' },
  '.cm-tooltip-autocomplete ul li[aria-selected]': { backgroundColor: 'var(--bg-active)', color: 'var(--text)' },
  '.cm-completionDetail': { color: 'var(--text-muted)', marginLeft: '1em' },
  '.odx-completion-icon': { display: 'inline-flex', verticalAlign: 'middle', marginRight: '6px', color: 'var(--text-muted)' },
})

function core(): Extension {
  return [
    history(),
    dropCursor(),
    indentOnInput(),
    bracketMatching(),
    closeBrackets(),
    highlightSelectionMatches(),
    syntaxHighlighting(codeHighlight, { fallback: true }),
    keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...completionKeymap, indentWithTab]),
    colors,
  ]
}

// Markdown text reads as prose: headings bold and larger, links in the
// accent colour, markup characters muted.
const noteHighlight = HighlightStyle.define([
  { tag: t.heading1, fontWeight: '700', fontSize: '1.3em' },
  { tag: t.heading2, fontWeight: '700', fontSize: '1.18em' },
  { tag: [t.heading3, t.heading4, t.heading5, t.heading6], fontWeight: '700' },
  { tag: t.strong, fontWeight: '700' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strikethrough, textDecoration: 'line-through' },
  { tag: [t.link, t.url], color: 'var(--accent)' },
  { tag: t.monospace, fontFamily: 'var(--font-mono, ui-monospace, Consolas, monospace)' },
  { tag: [t.processingInstruction, t.meta, t.contentSeparator], color: 'var(--text-muted)' },
  { tag: t.quote, color: 'var(--text-muted)' },
])

export interface MarkdownOptions {
  completion: CompletionData
  /** Runs a format command by key (Ctrl+B, Ctrl+I). */
  format: (key: string) => void
}

export function markdownExtensions(opts: MarkdownOptions): Extension {
  return [
    keymap.of([
      { key: 'Mod-b', run: () => (opts.format('bold'), true) },
      { key: 'Mod-i', run: () => (opts.format('italic'), true) },
    ]),
    core(),
    markdown({ base: markdownLanguage, extensions: [frontMatter] }),
    syntaxHighlighting(noteHighlight),
    EditorView.lineWrapping,
    noteDecorations,
    autocompletion({
      override: [
        wikiCompletion(opts.completion),
        ...(opts.completion.symbols ? [symbolCompletion(opts.completion.symbols)] : []),
        tagCompletion(opts.completion),
      ],
      // Our own SVG icons: the built-in ones are emoji that need an emoji font.
      icons: false,
      addToOptions: [{ render: completionIcon, position: 20 }],
    }),
    EditorView.theme({
      // The page's text font (the editor's own default is monospace).
      '.cm-scroller': { fontFamily: 'var(--font-text, system-ui, -apple-system, "Segoe UI", "Noto Sans", "Noto Sans CJK SC", sans-serif)' },
      '.cm-content': { lineHeight: '1.6', padding: '12px 8px' },
    }),
  ]
}

export function codeExtensions(mode: CodeMode): Extension {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightActiveLine(),
    foldGutter(),
    core(),
    indentUnit.of('  '),
    languageFor(mode),
    EditorView.theme({
      '.cm-content, .cm-gutters': {
        fontFamily: 'var(--font-mono, ui-monospace, SFMono-Regular, Menlo, Consolas, monospace)',
        fontSize: 'calc(13px * var(--font-scale, 1))',
        lineHeight: '1.55',
      },
    }),
  ]
}
