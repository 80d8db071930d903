// Front matter in the markdown source: the block from a first line "---" to
// the closing "---" or "..." line becomes one node styled as metadata, so it
// is not read as a setext heading. (A front matter left unclosed is marked to
// the end of the note; the preview then shows it as text.)
import { tags } from '@lezer/highlight'
import type { MarkdownConfig } from '@lezer/markdown'

const CLOSE = /^(---|\.\.\.)[ \t]*$/

export const frontMatter: MarkdownConfig = {
  defineNodes: [{ name: 'FrontMatter', block: true, style: tags.meta }],
  parseBlock: [
    {
      name: 'FrontMatter',
      before: 'HorizontalRule',
      parse(cx, line) {
        if (cx.lineStart !== 0 || !/^\uFEFF?---$/.test(line.text)) return false
        const from = cx.lineStart
        let to = from + line.text.length
        while (cx.nextLine()) {
          to = cx.lineStart + line.text.length
          if (CLOSE.test(line.text)) {
            cx.nextLine()
            break
          }
        }
        cx.addElement(cx.elt('FrontMatter', from, to))
        return true
      },
    },
  ],
}
