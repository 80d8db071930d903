// The search palette's modes as one kind of result row.
import * as api from '../api/commands'
import type { Jump } from '../stores/editor'
import type { SearchMode } from '../stores/ui'
import { editorLine } from './lines'

export interface ResultRow {
  path: string
  title: string
  detail: string
  /** 1-based line to jump to, when the hit has one. */
  line?: number
}

/** Where opening a row puts the caret: hits carry 1-based lines, the editor counts from 0. */
export function rowJump(row: ResultRow): Jump | undefined {
  return row.line ? { line: editorLine(row.line) } : undefined
}

export const CLASS_KINDS = ['class', 'interface', 'enum', 'record']
export const RESULT_LIMIT = 50

export async function searchRows(mode: SearchMode, query: string): Promise<ResultRow[]> {
  const q = query.trim()
  if (!q) return []
  switch (mode) {
    case 'file': {
      const [notes, files] = await Promise.all([
        api.searchFiles(q),
        // Code files need the code index; a vault without one simply has none.
        api.codeFileSearch(q, RESULT_LIMIT).catch(() => []),
      ])
      const rows: ResultRow[] = (notes ?? []).map((n) => ({ path: n.path, title: n.title, detail: n.path }))
      const seen = new Set(rows.map((r) => r.path))
      for (const f of files ?? []) if (!seen.has(f.path)) rows.push({ path: f.path, title: f.name, detail: f.path })
      return rows.slice(0, RESULT_LIMIT * 2)
    }
    case 'content':
      return (await api.searchContent(q) ?? []).map((h) => ({
        path: h.path, title: h.title, detail: `${h.line}: ${h.text}`, line: h.line,
      }))
    case 'symbol':
    case 'class': {
      const kinds = mode === 'class' ? CLASS_KINDS : null
      return (await api.codeSymbolSearch(q, kinds, RESULT_LIMIT) ?? []).map((s) => ({
        path: s.path,
        title: s.container ? `${s.container}.${s.name}` : s.name,
        detail: `${s.kind} · ${s.path}:${s.line}`,
        line: s.line,
      }))
    }
  }
}
