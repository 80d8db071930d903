// Start-up with the last vault: reopened after a restart, cleared when it is gone.
import fs from 'node:fs'
import path from 'node:path'
import { assert, eventually, pageReady } from '../lib/harness.mjs'

export async function restartReopens(h) {
  const page = await h.page()
  // Started without a vault: the page's start-up reopens the last one.
  await h.restartServer()
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  await page.locator('[data-testid="explorer-row"][data-path="Gamma.md"]').waitFor()
  assert(h.readSettings().last_vault === h.vaultPath, 'last_vault changed')
}

export async function deletedLastVaultIsCleared(h) {
  const page = await h.page()
  const doomed = path.join(h.tmp, 'vaults', 'doomed')
  fs.mkdirSync(doomed, { recursive: true })
  await h.restartServer(doomed)
  assert(h.readSettings().last_vault === doomed, 'the server did not record the vault')
  fs.rmSync(doomed, { recursive: true, force: true })
  await h.restartServer()
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('vault-picker').waitFor()
  await eventually(() => h.readSettings().last_vault === null, `last_vault is ${h.readSettings().last_vault}`)
}

export async function servedFolderIsTaken(h) {
  const page = await h.page()
  // Started with a folder, the server has the vault open: the page takes it
  // as it is, on the first load and after a reload, and opens nothing again.
  await h.restartServer(h.vaultPath)
  const commands = []
  const seen = (request) => {
    const m = /\/ipc\/([a-z_]+)/.exec(request.url())
    if (m) commands.push(m[1])
  }
  page.on('request', seen)
  try {
    for (const load of [() => page.goto(h.urls.token), () => page.reload()]) {
      commands.length = 0
      await load()
      await pageReady(page)
      await page.getByTestId('workspace').waitFor()
      await page.locator('[data-testid="explorer-row"][data-path="Gamma.md"]').waitFor()
      assert(!commands.includes('open_vault'), `the page opened the vault again: ${commands.join(' ')}`)
      assert(commands.includes('get_note_list'), `no note list asked for: ${commands.join(' ')}`)
      // Whole records wait until a view needs them.
      assert(!commands.includes('get_all_notes'), `the whole index was read at start-up: ${commands.join(' ')}`)
    }
    await h.screenshot(page, 'served-folder-taken.png')
  } finally {
    page.off('request', seen)
  }
}
