// The sample workspace, the picker, and creating a vault through the page's
// own folder browser.
import fs from 'node:fs'
import path from 'node:path'
import { answerPrompt, assert, explorerRow, pageReady, SAMPLE, vaultItem } from '../lib/harness.mjs'

/** Screenshots in the current theme and the other one, then switches back. */
async function bothThemes(h, page, name) {
  const toggle = page.getByTestId(name === 'picker' ? 'picker-theme' : 'theme-toggle')
  // Without motion the theme changes at once, so the screenshot shows it settled.
  await page.emulateMedia({ reducedMotion: 'reduce' })
  const first = await page.evaluate(() => document.documentElement.dataset.theme)
  for (let i = 0; i < 2; i++) {
    const theme = await page.evaluate(() => document.documentElement.dataset.theme)
    await h.screenshot(page, `${name}-${theme}.png`)
    await toggle.click()
    await page.waitForFunction((t) => document.documentElement.dataset.theme !== t, theme)
  }
  assert((await page.evaluate(() => document.documentElement.dataset.theme)) === first, 'theme not restored')
  await page.emulateMedia({ reducedMotion: null })
}

/**
 * Opens the folder browser and waits for it to fill in the home folder, so a
 * path typed afterwards is not merged with that late arrival.
 */
async function openFolderBrowser(page, button) {
  await page.getByTestId(button).click()
  await page.waitForFunction(() => document.querySelector('[data-testid="folder-path"]')?.value)
}

export async function firstStartShowsPicker(h) {
  const page = await h.page()
  await page.goto(h.urls.token)
  assert(new URL(page.url()).search === '', `still on the token URL: ${page.url()}`)
  await pageReady(page)
  // A fresh profile and a server started without a vault: nothing to reopen.
  await page.getByTestId('vault-picker').waitFor()
  assert((await page.getByTestId('workspace').count()) === 0, 'the workspace is shown on first start')
}

export async function sampleWorkspace(h) {
  const page = await h.page()
  await h.restartServer(SAMPLE)
  await page.goto(h.urls.token)
  await pageReady(page)
  // The server opened the bundled sample vault; the page reopens it as the last vault.
  await page.getByTestId('workspace').waitFor()
  for (const rel of ['Welcome.md', 'Projects', 'Journal', 'Board.canvas', 'templates'])
    await explorerRow(page, rel).waitFor()
  assert((await explorerRow(page, 'daily').count()) === 0, 'the daily folder is shown at the root')
  assert((await page.getByTestId('status-version').textContent())?.trim() === 'v0.1.0 · b1', 'wrong version text')

  // A folder expands lazily and its rows are indented below it.
  await explorerRow(page, 'Journal').click()
  await explorerRow(page, 'Journal/Reading List.md').waitFor()
  await bothThemes(h, page, 'workspace')
}

export async function pickerAndCreate(h) {
  const page = await h.page()
  const parent = path.join(h.tmp, 'vaults')
  fs.mkdirSync(path.join(parent, 'existing-one'), { recursive: true })
  h.vaultPath = path.join(parent, 'first-vault')

  // Back to the picker through the vault switcher.
  await page.getByTestId('vault-switcher').click()
  await page.getByTestId('vault-back').click()
  await page.getByTestId('vault-picker').waitFor()
  await bothThemes(h, page, 'picker')

  // Create: the folder browser completes a typed folder name with Tab.
  const input = page.getByTestId('folder-path')
  await openFolderBrowser(page, 'vault-create')
  await input.fill(`${h.tmp}/vau`)
  await page.locator('[data-testid="folder-entry"]', { hasText: 'vaults' }).waitFor()
  await input.press('Tab')
  assert((await input.inputValue()) === `${parent}/`, `completion gave ${await input.inputValue()}`)
  await page.locator('[data-testid="folder-entry"]', { hasText: 'existing-one' }).waitFor()

  // A vault where a folder already exists: the back end's message shows under the buttons.
  await page.getByTestId('folder-choose').click()
  await answerPrompt(page, 'existing-one')
  await page.getByTestId('vault-error').waitFor()
  assert(/目录已存在/.test(await page.getByTestId('vault-error').textContent()), 'no "exists" message')

  await openFolderBrowser(page, 'vault-create')
  await input.fill(parent)
  await page.getByTestId('folder-choose').click()
  await answerPrompt(page, 'first-vault')
  await page.getByTestId('workspace').waitFor()
  assert(fs.existsSync(h.vaultPath), 'the vault folder was not created')
  await page.getByTestId('explorer-tree').waitFor()
  assert((await page.getByTestId('explorer-row').count()) === 0, 'a new vault shows entries')

  // The switcher lists it as the current vault.
  await page.getByTestId('vault-switcher').click()
  await page.locator('[data-testid="vault-switcher-menu"] .current', { hasText: 'first-vault' }).waitFor()
  await page.getByTestId('vault-switcher').click()
  assert((await vaultItem(page, h.vaultPath).count()) === 0, 'picker still visible')
}
