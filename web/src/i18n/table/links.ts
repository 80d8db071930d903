// Links that follow renames ("ln"): the confirmation before a rename rewrites
// links, the setting, and code links in the preview.
import type { Table } from './types'

export const links: Table = {
  'ln.confirm': {
    zh: '将更新 {notes} 篇笔记中的 {links} 个链接。继续吗？',
    en: '{links} links in {notes} notes will be updated. Continue?',
  },
  'ln.headingOffer': {
    zh: '标题“{old}”已改为“{new}”。更新 {notes} 篇笔记中指向它的 {links} 个链接吗？',
    en: 'The heading "{old}" is now "{new}". Update the {links} links in {notes} notes that named it?',
  },
  'ln.skipped': { zh: '以下链接未更新：\n{list}', en: 'These links were not updated:\n{list}' },
  'ln.settingAsk': { zh: '重命名会更新链接时先询问', en: 'Ask before a rename updates links' },
  'ln.settingsGroup': { zh: '链接', en: 'Links' },
  'ln.codeLink': { zh: '代码：{kind} {name}', en: 'Code: {kind} {name}' },
}
