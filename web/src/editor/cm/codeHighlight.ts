// Syntax colours of code files, taken from the theme's style variables so
// that each theme keeps its own readable palette (the variables are set per
// theme in styles.css).
import { HighlightStyle } from '@codemirror/language'
import { tags as t } from '@lezer/highlight'

const v = (name: string) => `var(--syn-${name})`

export const codeHighlight = HighlightStyle.define([
  { tag: [t.keyword, t.operatorKeyword, t.modifier, t.controlKeyword, t.definitionKeyword, t.moduleKeyword], color: v('keyword') },
  { tag: [t.string, t.special(t.string), t.regexp, t.character], color: v('string') },
  { tag: [t.number, t.bool, t.null, t.atom, t.unit], color: v('number') },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: v('comment'), fontStyle: 'italic' },
  { tag: [t.typeName, t.className, t.namespace, t.standard(t.typeName)], color: v('type') },
  { tag: [t.function(t.variableName), t.function(t.propertyName), t.macroName], color: v('function') },
  { tag: [t.propertyName, t.attributeName], color: v('property') },
  { tag: [t.tagName, t.angleBracket], color: v('tag') },
  { tag: [t.meta, t.annotation, t.processingInstruction, t.self], color: v('meta') },
  { tag: [t.definition(t.variableName), t.labelName], color: v('definition') },
  { tag: [t.heading], color: v('keyword'), fontWeight: '700' },
  { tag: [t.link, t.url], color: v('string'), textDecoration: 'underline' },
  { tag: t.strong, fontWeight: '700' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.invalid, color: v('invalid') },
])

/** The variables the style reads; each theme must define every one. */
export const SYNTAX_VARIABLES = [
  'keyword', 'string', 'number', 'comment', 'type', 'function', 'property', 'tag', 'meta', 'definition', 'invalid',
].map((n) => `--syn-${n}`)
