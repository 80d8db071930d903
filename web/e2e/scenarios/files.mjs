// Explorer operations through the context menu, and changes made on disk by
// another program showing up in the explorer and the tag panel.
import fs from 'node:fs'
import path from 'node:path'
import { answerPrompt, assert, contextMenu, eventually, explorerRow } from '../lib/harness.mjs'

export async function contextMenuOps(h) {
  const page = await h.page()
  const onDisk = (name) => fs.existsSync(path.join(h.vaultPath, name))

  await contextMenu(page, null, 'menu-new-note')
  await page.getByTestId('new-note-name').fill('Alpha')
  await page.getByTestId('new-note-create').click()
  await explorerRow(page, 'Alpha.md').waitFor()
  assert(onDisk('Alpha.md'), 'Alpha.md not on disk')

  await contextMenu(page, 'Alpha.md', 'menu-rename')
  await answerPrompt(page, 'Beta')
  await explorerRow(page, 'Beta.md').waitFor()
  await explorerRow(page, 'Alpha.md').waitFor({ state: 'detached' })
  assert(onDisk('Beta.md') && !onDisk('Alpha.md'), 'rename not on disk')

  await contextMenu(page, 'Beta.md', 'menu-duplicate')
  await explorerRow(page, 'Beta 副本.md').waitFor()
  assert(onDisk('Beta 副本.md'), 'the copy is not on disk')

  await contextMenu(page, 'Beta 副本.md', 'menu-delete')
  await explorerRow(page, 'Beta 副本.md').waitFor({ state: 'detached' })
  assert(!onDisk('Beta 副本.md'), 'the deleted copy is still on disk')

  // New folder and new canvas inside it.
  await contextMenu(page, null, 'menu-new-folder')
  await answerPrompt(page, 'Boards')
  await explorerRow(page, 'Boards').waitFor()
  await contextMenu(page, 'Boards', 'menu-new-canvas')
  await page.locator('[data-testid="main-view"][data-view="canvas"]').waitFor()
  const canvases = fs.readdirSync(path.join(h.vaultPath, 'Boards')).filter((f) => f.endsWith('.canvas'))
  assert(canvases.length === 1, `expected one canvas, found ${canvases}`)
  assert(fs.readFileSync(path.join(h.vaultPath, 'Boards', canvases[0]), 'utf8') === '{"nodes":[],"edges":[]}', 'canvas content')
  await explorerRow(page, `Boards/${canvases[0]}`).waitFor()

  // Multi-selection and batch delete with the browser's confirmation.
  fs.writeFileSync(path.join(h.vaultPath, 'one.md'), 'one')
  fs.writeFileSync(path.join(h.vaultPath, 'two.md'), 'two')
  await explorerRow(page, 'one.md').waitFor()
  await explorerRow(page, 'two.md').waitFor()
  await explorerRow(page, 'one.md').click({ modifiers: ['Control'] })
  await explorerRow(page, 'two.md').click({ modifiers: ['Control'] })
  let asked = ''
  page.once('dialog', (dialog) => {
    asked = dialog.message()
    void dialog.accept()
  })
  await contextMenu(page, 'two.md', 'menu-batch-delete')
  await explorerRow(page, 'one.md').waitFor({ state: 'detached' })
  await explorerRow(page, 'two.md').waitFor({ state: 'detached' })
  assert(asked === 'Delete 2 files?', `confirmation text: ${asked}`)
  assert(!onDisk('one.md') && !onDisk('two.md'), 'batch delete left files on disk')

  // Keyboard: F2 renames the focused row.
  await explorerRow(page, 'Beta.md').click()
  await page.getByTestId('explorer-tree').focus()
  await page.keyboard.press('F2')
  await answerPrompt(page, 'Gamma')
  await explorerRow(page, 'Gamma.md').waitFor()
}

export async function externalChanges(h) {
  const page = await h.page()
  const started = Date.now()
  fs.writeFileSync(path.join(h.vaultPath, 'From Outside.md'), '# Outside\n\nwritten by #e2e/outside with zebra-quartz words\n')
  await explorerRow(page, 'From Outside.md').waitFor()
  const explorerMs = Date.now() - started
  await page.getByTestId('ribbon-tags').click()
  await page.locator('[data-testid="tag-row"][data-tag="e2e/outside"]').waitFor()
  const tagsMs = Date.now() - started
  h.log(`     explorer after ${explorerMs} ms, tag panel after ${tagsMs} ms`)
  await page.locator('[data-testid="tag-row"][data-tag="e2e"]').click()
  await page.locator('[data-testid="tag-note"][data-path="From Outside.md"]').waitFor()
  await page.getByTestId('ribbon-notes').click()
}

export async function rejectionShownInPlace(h) {
  const page = await h.page()
  // A template that vanishes after the dialog listed it: reading it fails,
  // and the message stays in the dialog while the page goes on working.
  fs.mkdirSync(path.join(h.vaultPath, 'templates'), { recursive: true })
  fs.writeFileSync(path.join(h.vaultPath, 'templates', 'Meeting.md'), '# {{title}}\n')
  await explorerRow(page, 'templates').waitFor()
  await contextMenu(page, null, 'menu-new-note')
  await page.locator('[data-testid="new-note-template"] option[value="templates/Meeting.md"]').waitFor({ state: 'attached' })
  await page.getByTestId('new-note-template').selectOption('templates/Meeting.md')
  fs.rmSync(path.join(h.vaultPath, 'templates', 'Meeting.md'))
  await page.getByTestId('new-note-name').fill('Minutes')
  await page.getByTestId('new-note-create').click()
  await page.getByTestId('new-note-error').waitFor()
  const message = (await page.getByTestId('new-note-error').textContent())?.trim() ?? ''
  assert(message.startsWith('读取模板失败：读取失败：'), `message: ${message}`)
  assert(!fs.existsSync(path.join(h.vaultPath, 'Minutes.md')), 'the note was created anyway')
  await page.keyboard.press('Escape')
  await page.getByTestId('new-note-dialog').waitFor({ state: 'detached' })
  await explorerRow(page, 'Gamma.md').click()
}
