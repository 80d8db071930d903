// File explorer ("fe"), tags ("tag", "tp"), search palette ("sp") and jots ("jot").
import type { Table } from './types'

export const panels: Table = {
  'fe.title': { zh: '文件', en: 'Files' },
  'fe.newNote': { zh: '新建笔记', en: 'New note' },
  'fe.newCanvas': { zh: '新建白板', en: 'New canvas' },
  'fe.newFolder': { zh: '新建文件夹', en: 'New folder' },
  'fe.newFolderTitle': { zh: '文件夹名称', en: 'Folder name' },
  'fe.newFolderName': { zh: '新建文件夹', en: 'New folder' },
  'fe.cannotOpen': { zh: '无法在编辑器中打开：{name}', en: 'This file cannot be opened in the editor: {name}' },
  'fe.import': { zh: '导入文件', en: 'Import files' },
  'fe.importFilter': { zh: '笔记、白板、图片和 PDF', en: 'Notes, canvases, images and PDFs' },
  'fe.rename': { zh: '重命名', en: 'Rename' },
  'fe.renameTitle': { zh: '新名称', en: 'New name' },
  'fe.duplicate': { zh: '创建副本', en: 'Duplicate' },
  'fe.delete': { zh: '删除', en: 'Delete' },
  'fe.deleteSelected': { zh: '删除选中的 {n} 项', en: 'Delete {n} selected' },
  'fe.refresh': { zh: '刷新', en: 'Refresh' },

  'tag.count': { zh: '{n} 篇', en: '{n}' },
  'tp.title': { zh: '标签', en: 'Tags' },
  'tp.empty': { zh: '还没有标签', en: 'No tags yet' },
  'tp.notesWith': { zh: '含 #{tag} 的笔记', en: 'Notes tagged #{tag}' },

  'sp.mode.file': { zh: '文件', en: 'Files' },
  'sp.mode.content': { zh: '内容', en: 'Content' },
  'sp.mode.symbol': { zh: '符号', en: 'Symbols' },
  'sp.mode.class': { zh: '类', en: 'Classes' },
  'sp.placeholder.file': { zh: '按名称查找文件…', en: 'Find a file by name…' },
  'sp.placeholder.content': { zh: '搜索笔记内容…', en: 'Search note text…' },
  'sp.placeholder.symbol': { zh: '查找函数、方法、字段…', en: 'Find a function, method, field…' },
  'sp.placeholder.class': { zh: '查找类、接口、枚举…', en: 'Find a class, interface, enum…' },
  'sp.none': { zh: '没有结果', en: 'No results' },
  'sp.hint': { zh: '↑↓ 选择 · Enter 打开 · Tab 切换模式 · Esc 关闭', en: '↑↓ pick · Enter open · Tab switch mode · Esc close' },

  'jot.title': { zh: '随手记', en: 'Jots' },
  'jot.placeholder': { zh: '记下点什么… (Ctrl+Enter 保存)', en: 'Jot something down… (Ctrl+Enter saves)' },
  'jot.add': { zh: '记下', en: 'Add' },
  'jot.empty': { zh: '还没有随手记', en: 'No jots yet' },
}
