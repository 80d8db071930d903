// Renames that keep links working: the back end rewrites the links of other
// notes; the user is asked first when links would change (unless the
// settings say not to ask), and open tabs follow the renamed entry.
import * as api from '../api/commands'
import type { LinkUpdate } from '../api/types'
import { confirmAction } from '../composables/dialogs'
import type { HeadingEdit } from '../editor/headingEdits'
import { alertText } from '../editor/noteActions'
import { t } from '../i18n'
import { useEditorStore } from '../stores/editor'
import { useSettingsStore } from '../stores/settings'

type LinkChanges = Pick<LinkUpdate, 'changed'>

export function linkCount(update: LinkChanges): number {
  return update.changed.reduce((n, c) => n + c.links, 0)
}

/** The confirmation text for a planned update; null when no link changes. */
export function confirmationText(plan: LinkChanges): string | null {
  const links = linkCount(plan)
  if (links === 0) return null
  return t('ln.confirm', { links, notes: plan.changed.filter((c) => c.links > 0).length })
}

/** Whether to go ahead with a change whose planned link updates `plan` gives (asked only when links change). */
export async function linkUpdatesConfirmed(plan: () => Promise<LinkChanges>): Promise<boolean> {
  if (useSettingsStore().data.confirm_link_updates === false) return true
  const text = confirmationText(await plan())
  return text === null || (await confirmAction(text))
}

/** Renames `path` to `name` with its links; null when the user declined. */
export async function renameKeepingLinks(path: string, name: string): Promise<string | null> {
  if (!(await linkUpdatesConfirmed(() => api.renameWithLinks(path, name, true)))) return null
  const done = await api.renameWithLinks(path, name, false)
  useEditorStore().renamePath(path, done.new_path)
  await reportSkipped(done)
  return done.new_path
}

/**
 * After the user changed a heading's text in the editor: offers to update the
 * links that named the old text (nothing is asked when none did, nor when the
 * settings say not to ask), then takes the rewritten notes in from disk.
 */
export async function offerHeadingLinkUpdate(path: string, edit: HeadingEdit): Promise<void> {
  const editor = useEditorStore()
  // The back end reads the note from disk: the edited heading must be there first.
  await editor.flushAll()
  const { oldHeading, newHeading } = edit
  const plan = await api.renameHeading(path, oldHeading, newHeading, true, true)
  const links = linkCount(plan)
  if (links === 0) return
  if (useSettingsStore().data.confirm_link_updates !== false) {
    const notes = plan.changed.filter((c) => c.links > 0).length
    if (!(await confirmAction(t('ln.headingOffer', { old: oldHeading, new: newHeading, links, notes })))) return
  }
  const done = await api.renameHeading(path, oldHeading, newHeading, false, true)
  await editor.refreshFromDisk(done.changed.map((c) => c.path))
  await reportSkipped(done)
}

/** Tells the user about links left as they were. */
export async function reportSkipped(update: Pick<LinkUpdate, 'skipped'>): Promise<void> {
  if (update.skipped.length) await alertText(t('ln.skipped', { list: update.skipped.map((s) => `${s.path}: ${s.reason}`).join('\n') }))
}
