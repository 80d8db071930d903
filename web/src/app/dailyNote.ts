// Today's daily note: opened when it exists, otherwise created from the daily template.
import * as api from '../api/commands'
import { dailyContent, dailyFolder, dailyName, dailyPath } from '../editor/daily'
import { templatesFolder } from '../editor/templates'
import { useSettingsStore } from '../stores/settings'
import { useVaultStore } from '../stores/vault'
import { openEntry } from './openEntry'

async function readTemplate(templatesDir: string, name: string | null): Promise<string | null> {
  if (!name) return null
  const file = /\.(md|markdown)$/i.test(name) ? name : `${name}.md`
  try {
    return await api.readTextFile(`${templatesFolder(templatesDir)}/${file}`)
  } catch {
    return null
  }
}

export async function openDailyNote(now: Date = new Date()): Promise<string> {
  const settings = useSettingsStore().data
  const name = dailyName(settings.daily_format, now)
  const path = dailyPath(settings.daily_dir, name)
  if (await api.pathExists(path)) {
    await openEntry(path)
    return path
  }
  const template = await readTemplate(settings.templates_dir, settings.daily_template)
  const content = dailyContent(template, name, settings.daily_tag, now)
  return useVaultStore().newNote(dailyFolder(settings.daily_dir), name, content)
}
