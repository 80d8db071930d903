// The text table: every key with its Chinese and English text.
// "{name}" marks a placeholder filled in by t(key, { name: … }).
export interface Entry {
  zh: string
  en: string
}

export const messages: Record<string, Entry> = {
  'c.cancel': { zh: '取消', en: 'Cancel' },
  'c.toggleTheme': { zh: '切换主题', en: 'Toggle theme' },

  'vp.sub': { zh: '本地优先的 Markdown 知识库', en: 'A local-first Markdown knowledge base' },
  'vp.open': { zh: '打开', en: 'Open' },
  'vp.create': { zh: '新建', en: 'Create' },
  'vp.recent': { zh: '最近的知识库', en: 'Recent vaults' },
  'vp.empty': { zh: '还没有知识库', en: 'No vaults yet' },
  'vp.pathLabel': { zh: '文件夹路径', en: 'Folder path' },
  'vp.pathPlaceholder': { zh: '例如 /home/me/notes', en: 'e.g. /home/me/notes' },
  'vp.forget': { zh: '从列表中移除', en: 'Remove from the list' },

  'ws.root': { zh: '根目录', en: 'Root' },
  'ws.notes': { zh: '{n} 篇笔记', en: '{n} notes' },
  'ws.close': { zh: '关闭知识库', en: 'Close vault' },
}
