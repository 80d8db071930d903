// Common buttons ("c"), AI ("ai"), sync ("sy"), console ("cs") and canvas ("cv").
import type { Table } from './types'

export const common: Table = {
  'c.cancel': { zh: '取消', en: 'Cancel' },
  'c.ok': { zh: '确定', en: 'OK' },
  'c.close': { zh: '关闭', en: 'Close' },
  'c.toggleTheme': { zh: '切换主题', en: 'Toggle theme' },

  'ai.thinking': { zh: '思考中…', en: 'Thinking…' },

  'sy.done': {
    zh: '同步完成：上传 {u} · 下载 {d} · 失败 {e}（本地 {l} / 云端 {r}）',
    en: 'Done: up {u} · down {d} · failed {e} (local {l} / remote {r})',
  },
  'sy.connecting': { zh: '连接 MCP 服务…', en: 'Connecting to MCP…' },
  'sy.fail': { zh: '同步失败', en: 'Sync failed' },

  'cs.title': { zh: '控制台', en: 'Console' },
  'cs.clear': { zh: '清空', en: 'Clear' },

  'cv.newCanvasName': { zh: '未命名白板', en: 'Untitled canvas' },

  'pv.notFound': { zh: '未找到笔记：{name}', en: 'Note not found: {name}' },
}
