// Daily notes: the name from `daily_format`, the path under `daily_dir`,
// and the content from the daily template plus the daily tag.
import { addTagToFrontMatter } from './properties'
import { applyTemplate, folderSetting, pad2 } from './templates'

export function dailyName(format: string | null | undefined, now: Date = new Date()): string {
  const parts: Record<string, string> = {
    YYYY: String(now.getFullYear()),
    MM: pad2(now.getMonth() + 1),
    DD: pad2(now.getDate()),
    HH: pad2(now.getHours()),
    mm: pad2(now.getMinutes()),
    ss: pad2(now.getSeconds()),
  }
  return (format || 'YYYY-MM-DD').replace(/YYYY|MM|DD|HH|mm|ss/g, (k) => parts[k])
}

export function dailyFolder(setting: string | null | undefined): string {
  return folderSetting(setting, 'daily')
}

export function dailyPath(dir: string | null | undefined, name: string): string {
  return `${dailyFolder(dir)}/${name}.md`
}

/** Content of a new daily note: the template with the date name as title, plus the tag. */
export function dailyContent(template: string | null, name: string, tag: string | null | undefined, now = new Date()): string {
  let text = template ? applyTemplate(template, name, now) : ''
  const bare = (tag ?? '').trim().replace(/^#+/, '')
  if (bare) text = addTagToFrontMatter(text, bare)
  return text
}
