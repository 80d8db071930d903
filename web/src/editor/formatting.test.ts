import { describe, expect, it } from 'vitest'
import { applyEdit, FORMAT_KEYS, formatEdit } from './formatting'

const say = (key: string) => `<${key}>`

// Texts mark the selection with « and »; a lone ‸ is a bare cursor.
function parse(marked: string): { text: string; from: number; to: number } {
  const caret = marked.indexOf('‸')
  if (caret >= 0) return { text: marked.replace('‸', ''), from: caret, to: caret }
  const from = marked.indexOf('«')
  const to = marked.indexOf('»') - 1
  return { text: marked.replace('«', '').replace('»', ''), from, to }
}

function run(key: string, marked: string): string {
  const { text, from, to } = parse(marked)
  const edit = formatEdit(key, text, { from, to }, say)!
  const out = applyEdit(text, edit)
  const { from: a, to: b } = edit.selection
  return a === b ? out.slice(0, a) + '‸' + out.slice(a) : out.slice(0, a) + '«' + out.slice(a, b) + '»' + out.slice(b)
}

describe('format commands', () => {
  it.each([
    // headings, on one line and on every selected line
    ['h1', 'Ti‸tle', '# Ti‸tle'],
    ['h2', '# Ti‸tle', '## Ti‸tle'],
    ['h2', '## Ti‸tle', 'Ti‸tle'],
    ['h3', '«a\n## b\n### c»', '«### a\n### b\nc»'],
    // wrapping, with placeholders and removal
    ['bold', 'a «word» b', 'a **«word»** b'],
    ['bold', 'a **«word»** b', 'a «word» b'],
    ['bold', 'a «**word**» b', 'a «word» b'],
    ['bold', 'a ‸ b', 'a **«<se.phText>»** b'],
    ['italic', '«two\nlines»', '*«two\nlines»*'],
    ['strike', '«x»', '~~«x»~~'],
    ['icode', '«x»', '`«x»`'],
    ['mark', '‸', '==«<se.phMark>»=='],
    ['mark', '==«x»==', '«x»'],
    ['wikilink', '‸', '[[«<se.phNote>»]]'],
    ['wikilink', 'see «Plan»', 'see [[«Plan»]]'],
    // links and images keep the label selected
    ['link', '«site»', '[«site»](https://)'],
    ['link', '‸', '[«<se.phLink>»](https://)'],
    ['image', '‸', '![«<se.phAlt>»](<se.phImg>)'],
    ['image', '«cat»', '![«cat»](<se.phImg>)'],
    // line prefixes toggle when every line has them
    ['ul', 'it‸em', '- it‸em'],
    ['ul', '«a\nb»', '«- a\n- b»'],
    ['ul', '«- a\n- b»', '«a\nb»'],
    ['ul', '«- a\nb»', '«- - a\n- b»'],
    ['ol', '«a\n\nb»', '«1. a\n\n1. b»'],
    ['ol', '«1. a\n2. b»', '«a\nb»'],
    ['task', '«a\nb»', '«- [ ] a\n- [ ] b»'],
    ['task', '«- [ ] a\n- [x] b»', '«a\nb»'],
    ['quote', '«a\nb»', '«> a\n> b»'],
    ['quote', '«> a\n> b»', '«a\nb»'],
    // a selection ending at a line start leaves that line alone
    ['quote', '«a\n»b', '«> a»\nb'],
    // task boxes
    ['taskdone', '«- [ ] a\n- [x] b\nc»', '«- [x] a\n- [ ] b\nc»'],
    ['taskdone', 'pl‸ain', '- [x] pl‸ain'],
    // indentation
    ['indent', '«a\n  b»', '«  a\n    b»'],
    ['outdent', '«    a\n b\n\tc\nd»', '«  a\nb\nc\nd»'],
    // blocks on their own paragraph
    ['hr', 'text‸', 'text\n\n---\n\n‸'],
    ['hr', 'a\n\n‸\n\nb', 'a\n\n---‸\n\nb'],
    ['table', '‸', '<se.table>\n\n‸'],
    // clearing
    ['clearfmt', '«# **Bold** and *it* ~~x~~ ==h== `c`»', '«Bold and it x h c»'],
    ['clearfmt', '«> - [x] done\n1. one\n  - two»', '«done\none\n  two»'],
    ['clearfmt', '## He‸ad', '«Head»'],
  ])('%s on %j', (key, input, expected) => {
    expect(run(key, input)).toBe(expected)
  })

  it('knows every key and refuses others', () => {
    for (const key of FORMAT_KEYS) expect(formatEdit(key, 'x', { from: 0, to: 1 }, say)).not.toBeNull()
    expect(formatEdit('nope', 'x', { from: 0, to: 1 }, say)).toBeNull()
  })
})
