// Note templates: markdown files directly in the templates folder, with
// {{title}}, {{date}} and {{time}} filled in (letter case ignored).
export function pad2(n: number): string {
  return String(n).padStart(2, '0')
}

export function localDate(now: Date): string {
  return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`
}

export function localTime(now: Date): string {
  return `${pad2(now.getHours())}:${pad2(now.getMinutes())}`
}

/** A folder setting without surrounding slashes and space, or the fallback when empty. */
export function folderSetting(value: string | null | undefined, fallback: string): string {
  const dir = (value ?? '').trim().replace(/^\/+|\/+$/g, '')
  return dir || fallback
}

export function templatesFolder(setting: string | null | undefined): string {
  return folderSetting(setting, 'templates')
}

export function applyTemplate(template: string, title: string, now: Date = new Date()): string {
  return template
    .replace(/\{\{title\}\}/gi, () => title)
    .replace(/\{\{date\}\}/gi, () => localDate(now))
    .replace(/\{\{time\}\}/gi, () => localTime(now))
}

interface DirEntry {
  name?: unknown
  path?: unknown
  is_dir?: unknown
}

/** Template files of a folder listing: markdown files only, by name. */
export function templateFiles(entries: DirEntry[]): { name: string; path: string }[] {
  return entries
    .filter((e) => !e.is_dir && typeof e.name === 'string' && /\.(md|markdown)$/i.test(e.name))
    .map((e) => ({ name: String(e.name).replace(/\.(md|markdown)$/i, ''), path: String(e.path ?? e.name) }))
}
