// Switching the language from the settings dialog changes the page's texts.
import { assert, eventually } from '../lib/harness.mjs'

export async function switchLanguage(h) {
  const page = await h.page()
  await page.getByTestId('ribbon-settings').click()
  const tab = page.getByTestId('settings-tab-appearance')
  assert((await tab.textContent())?.trim() === '外观', `tab text ${await tab.textContent()}`)
  await page.getByTestId('setting-language').selectOption('en')
  await eventually(async () => (await tab.textContent())?.trim() === 'Appearance', 'the tab text did not change')
  assert((await page.evaluate(() => document.documentElement.dataset.lang)) === 'en', 'lang data attribute')
  assert((await page.getByTestId('explorer').locator('.panel-head span').first().textContent())?.trim() === 'Files', 'explorer title')
  await eventually(() => h.readSettings().language === 'en', 'the language was not saved')

  await page.getByTestId('settings-tab-shortcuts').click()
  await page.getByTestId('pane-shortcuts').waitFor()
  await page.getByTestId('setting-language').waitFor({ state: 'detached' })
  await page.getByTestId('settings-tab-appearance').click()
  await page.getByTestId('setting-language').selectOption('zh')
  await eventually(async () => (await tab.textContent())?.trim() === '外观', 'the tab text did not change back')
  await page.keyboard.press('Escape')
  await page.getByTestId('settings-dialog').waitFor({ state: 'detached' })
}
