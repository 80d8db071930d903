// The search palette finds a note by its text and opens it.
import { assert } from '../lib/harness.mjs'

export async function searchByContent(h) {
  const page = await h.page()
  await page.getByTestId('explorer-tree').click({ position: { x: 5, y: 5 } }).catch(() => {})
  await page.keyboard.press('Control+Shift+F')
  await page.locator('[data-testid="search-palette"][data-mode="content"]').waitFor()
  await page.getByTestId('search-input').fill('zebra-quartz')
  const hit = page.locator('[data-testid="search-result"][data-path="From Outside.md"]')
  await hit.waitFor()
  assert((await hit.getAttribute('data-line')) === '3', `line ${await hit.getAttribute('data-line')}`)
  await page.getByTestId('search-input').press('Enter')
  await page.getByTestId('search-palette').waitFor({ state: 'detached' })
  await page.locator('[data-testid="explorer-row"].active[data-path="From Outside.md"]').waitFor()

  // File mode through its own shortcut, then Escape closes.
  await page.keyboard.press('Control+P')
  await page.locator('[data-testid="search-palette"][data-mode="file"]').waitFor()
  await page.getByTestId('search-input').fill('Gamma')
  await page.locator('[data-testid="search-result"][data-path="Gamma.md"]').waitFor()
  await page.getByTestId('search-input').press('Escape')
  await page.getByTestId('search-palette').waitFor({ state: 'detached' })
}
