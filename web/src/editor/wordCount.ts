// Word count shown in the status bar: CJK ideographs count one each, other
// text counts by white-space separated words, markdown punctuation ignored.
const MARKUP = /[#*`~[\]()!>-]/g
const IDEOGRAPH = /[\u4E00-\u9FFF\u3400-\u4DBF]/g

export function wordCount(text: string): number {
  const cleaned = text.replace(MARKUP, ' ').replace(/\s+/g, ' ').trim()
  if (!cleaned) return 0
  const ideographs = cleaned.match(IDEOGRAPH)?.length ?? 0
  const rest = cleaned.replace(IDEOGRAPH, ' ').trim()
  const words = rest ? rest.split(/\s+/).length : 0
  return ideographs + words
}
