// The export menu's actions for the active note.
import * as api from '../api/commands'
import { isNativeWindow, pickSavePath } from '../api/windowShell'
import { assetUrl } from '../api/asset'
import { makeResolver } from '../markdown/linkResolve'
import { useEditorStore } from '../stores/editor'
import { useNotesIndexStore } from '../stores/notesIndex'
import { useSettingsStore } from '../stores/settings'
import { downloadText, exportBody, htmlDocument, inlineImages, printHtml } from './exportNote'
import { displayTitle } from './fileKinds'
import { alertText, readNoteText } from './noteActions'
import { t } from '../i18n'

function noteName(): string {
  const path = useEditorStore().activePath
  return (path && displayTitle(path)) || '未命名'
}

async function saveText(defaultName: string, ext: string, content: string, type: string): Promise<void> {
  if (!isNativeWindow()) {
    downloadText(defaultName, content, type)
    return
  }
  const target = await pickSavePath(defaultName, [{ name: ext.toUpperCase(), extensions: [ext] }])
  if (target) await api.writeExternal(target, content)
}

async function bodyHtml(): Promise<string> {
  const notesIndex = useNotesIndexStore()
  const root = await exportBody(useEditorStore().content, {
    resolve: makeResolver(notesIndex.notes),
    text: t,
    assetUrl,
    readNote: readNoteText,
    attachmentsDir: useSettingsStore().data.attachments_dir,
  })
  await inlineImages(root)
  return root.innerHTML
}

async function guarded(run: () => Promise<void>): Promise<void> {
  try {
    await run()
  } catch (err) {
    await alertText(t('ed.exportFail') + String(err))
  }
}

export const exportMarkdown = () =>
  guarded(() => saveText(noteName() + '.md', 'md', useEditorStore().content, 'text/markdown'))

export const exportHtml = () =>
  guarded(async () => {
    const html = htmlDocument(noteName(), await bodyHtml(), useSettingsStore().data.theme)
    await saveText(noteName() + '.html', 'html', html, 'text/html')
  })

export const exportPdf = () =>
  guarded(async () => {
    printHtml(noteName(), await bodyHtml())
  })
