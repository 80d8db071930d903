// The agent's read-only tools and the texts their results are given back as.
// run_command and edit_file need the user's consent and live in the agent store.
import * as api from '../api/commands'
import { errorText } from '../api/errors'

export const READ_LIMIT = 6000
export const TEXT = {
  cut: '…（已截断）',
  emptyFile: '（空文件）',
  emptyDir: '（空目录）',
  noHits: '（无结果）',
  noOutput: '（无输出）',
  unknown: '未知工具：',
  failed: '工具执行出错：',
  refused: '用户拒绝了该命令的执行。请调整方案或询问用户。',
  resultPrefix: '[工具结果]\n',
}
const SEARCH_LIMIT = 30

/** A file's text as given back to the model: cut after READ_LIMIT characters. */
export function fileResult(content: string): string {
  if (content === '') return TEXT.emptyFile
  // Characters, not UTF-16 units: a cut never splits a character in two.
  if (content.length <= READ_LIMIT) return content
  const chars = Array.from(content)
  if (chars.length <= READ_LIMIT) return content
  return `${chars.slice(0, READ_LIMIT).join('')}\n${TEXT.cut}`
}

/** What a console run gives back: its code and the tail of its output. */
export function commandResult(code: number | null, tail: string): string {
  return `[exit code: ${code === null ? 'null' : code}]\n${tail || TEXT.noOutput}`
}

function lines(items: string[], none: string): string {
  return items.length ? items.join('\n') : none
}

async function runReadOnly(name: string, args: Record<string, string>): Promise<string> {
  switch (name) {
    case 'read_file':
      return fileResult(await api.readTextFile(args.path ?? ''))
    case 'list_dir': {
      const entries = await api.listDir(args.path ? args.path : null)
      return lines(entries.map((e) => `${e.is_dir ? '[目录]' : '[文件]'} ${e.name}`), TEXT.emptyDir)
    }
    case 'search_text': {
      const hits = await api.codeTextSearch(args.query ?? '', false, SEARCH_LIMIT)
      return lines(hits.map((h) => `${h.path}:${h.line_no} ${h.text}`), TEXT.noHits)
    }
    case 'search_symbols': {
      const hits = await api.codeSymbolSearch(args.query ?? '', null, SEARCH_LIMIT)
      return lines(hits.map((h) => `${h.kind} ${h.name} ${h.path}:${h.line}`), TEXT.noHits)
    }
    default:
      return TEXT.unknown + name
  }
}

/** Runs a tool that needs no consent; a failure becomes the result text. */
export async function runTool(name: string, args: Record<string, string>): Promise<string> {
  try {
    return await runReadOnly(name, args)
  } catch (error) {
    return TEXT.failed + errorText(error)
  }
}
