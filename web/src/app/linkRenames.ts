// Renames that keep links working: the back end rewrites the links of other
// notes; the user is asked first when links would change (unless the
// settings say not to ask), and open tabs follow the renamed entry.
import * as api from '../api/commands'
import type { LinkUpdate } from '../api/types'
import { confirmAction } from '../composables/dialogs'
import { alertText } from '../editor/noteActions'
import { t } from '../i18n'
import { useEditorStore } from '../stores/editor'
import { useSettingsStore } from '../stores/settings'

export function linkCount(update: LinkUpdate): number {
  return update.changed.reduce((n, c) => n + c.links, 0)
}

/** The confirmation text for a planned update; null when no link changes. */
export function confirmationText(plan: LinkUpdate): string | null {
  const links = linkCount(plan)
  if (links === 0) return null
  return t('ln.confirm', { links, notes: plan.changed.filter((c) => c.links > 0).length })
}

async function confirmed(plan: () => Promise<LinkUpdate>): Promise<boolean> {
  if (useSettingsStore().data.confirm_link_updates === false) return true
  const text = confirmationText(await plan())
  return text === null || (await confirmAction(text))
}

/** Renames `path` to `name` with its links; null when the user declined. */
export async function renameKeepingLinks(path: string, name: string): Promise<string | null> {
  if (!(await confirmed(() => api.renameWithLinks(path, name, true)))) return null
  const done = await api.renameWithLinks(path, name, false)
  useEditorStore().renamePath(path, done.new_path)
  if (done.skipped.length) await alertText(t('ln.skipped', { list: done.skipped.map((s) => `${s.path}: ${s.reason}`).join('\n') }))
  return done.new_path
}
