// edit_file: replace one exact occurrence of `old` in a workspace file (an
// empty `old` on a missing file creates it), shown to the user as a unified
// diff before anything is written.
import { createTwoFilesPatch } from 'diff'

export const EDIT_TEXT = {
  applied: '已应用',
  refused: '用户拒绝了该修改。',
}

export type EditPlan =
  | { ok: true; path: string; before: string | null; after: string }
  | { ok: false; result: string }

/** Where `needle` starts in `text`, overlapping matches included (at most `limit` of them). */
export function occurrences(text: string, needle: string, limit = 1000): number[] {
  const at: number[] = []
  if (!needle) return at
  for (let i = text.indexOf(needle); i >= 0 && at.length < limit; i = text.indexOf(needle, i + 1)) at.push(i)
  return at
}

/**
 * Decides what the edit would write. `content` is the file's text, or null
 * when the file does not exist. A plan that cannot apply carries the text
 * that tells the model why.
 */
export function planEdit(path: string, content: string | null, old: string, replacement: string): EditPlan {
  if (!path) return { ok: false, result: '未应用：缺少 path。' }
  if (content === null) {
    if (old === '') return { ok: true, path, before: null, after: replacement }
    return { ok: false, result: `未应用：文件 ${path} 不存在（新建文件时 old 须为空）。` }
  }
  if (old === '') {
    if (content === '') return { ok: true, path, before: content, after: replacement }
    return { ok: false, result: `未应用：文件 ${path} 已存在且不为空，old 不能为空；请给出要替换的原文片段。` }
  }
  const found = occurrences(content, old)
  if (found.length === 0)
    return { ok: false, result: `未应用：在 ${path} 中未找到 old（须与原文逐字一致，包括空格、缩进与换行）。` }
  if (found.length > 1)
    return { ok: false, result: `未应用：old 在 ${path} 中出现了 ${found.length} 次，请加入更多上下文使其唯一。` }
  const at = found[0]
  return { ok: true, path, before: content, after: content.slice(0, at) + replacement + content.slice(at + old.length) }
}

/** The change as a unified diff with three lines of context. */
export function editDiff(path: string, before: string | null, after: string): string {
  const patch = createTwoFilesPatch(before === null ? '/dev/null' : `a/${path}`, `b/${path}`, before ?? '', after, '', '', {
    context: 3,
  })
  // The first line is a separator of the patch format, not part of the diff.
  return patch.replace(/^=+\n/, '')
}
