// Every main screen, in both themes and both languages, analysed by axe
// (WCAG 2.1 A and AA rules, colour contrast included): a serious or critical
// violation fails. Each screen is also saved at 1400×900 and 1000×700 for
// a person to look at.
import AxeBuilder from '@axe-core/playwright'
import { assert, explorerRow } from '../lib/harness.mjs'
import { openFromExplorer, setMode } from './workbench.mjs'

const SIZES = [
  { width: 1400, height: 900 },
  { width: 1000, height: 700 },
]
const SETTINGS_PANES = ['appearance', 'ai', 'toolchain', 'templates', 'shortcuts', 'about']

async function settingsSelect(page, testid, value) {
  await page.getByTestId('ribbon-settings').click()
  await page.getByTestId('settings-tab-appearance').click()
  await page.getByTestId(testid).selectOption(value)
  await page.keyboard.press('Escape')
  await page.getByTestId('settings-dialog').waitFor({ state: 'detached' })
}

async function useLook(page, theme, lang) {
  await settingsSelect(page, 'setting-theme', theme)
  await settingsSelect(page, 'setting-language', lang)
  await page.waitForFunction(([t, l]) => document.documentElement.dataset.theme === t && document.documentElement.dataset.lang === l, [theme, lang])
}

/** Runs axe on the page as it is; returns the serious and critical violations, each named by screen. */
async function scan(page, screen) {
  const result = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze()
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => ({ screen, rule: v.id, impact: v.impact, nodes: v.nodes.map((n) => `${n.target.join(' ')}${n.failureSummary ? ' — ' + n.failureSummary.split('\n').slice(1).join(' ').trim() : ''}`) }))
}

/** Scans a screen and saves it at both sizes; the page is left at the first size. */
async function look(h, page, screen, found) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
  found.push(...(await scan(page, screen)))
  for (const size of SIZES) {
    await page.setViewportSize(size)
    await h.screenshot(page, `${screen}-${size.width}x${size.height}.png`)
  }
  await page.setViewportSize(SIZES[0])
}

function report(h, found) {
  const byRule = new Map()
  for (const v of found) {
    const entry = byRule.get(v.rule) ?? { impact: v.impact, screens: new Set(), nodes: new Set() }
    entry.screens.add(v.screen)
    for (const n of v.nodes) entry.nodes.add(n)
    byRule.set(v.rule, entry)
  }
  const lines = [...byRule].map(
    ([rule, e]) => `${rule} (${e.impact}) on ${[...e.screens].join(', ')}\n       ${[...e.nodes].slice(0, 6).join('\n       ')}`,
  )
  assert(found.length === 0, `accessibility violations:\n     ${lines.join('\n     ')}`)
}

export async function everyScreenPassesAxe(h, vault) {
  const page = await h.page()
  await page.emulateMedia({ reducedMotion: 'reduce' })
  const found = []
  try {
    for (const theme of ['dark', 'light']) {
      for (const lang of ['zh', 'en']) {
        const tag = `${theme}-${lang}`
        await useLook(page, theme, lang)
        await page.getByTestId('ribbon-notes').click()
        await openFromExplorer(page, 'Linking Notes.md')
        for (const mode of ['source', 'preview', 'split']) {
          await setMode(page, mode)
          if (mode !== 'source') await page.locator('.odx-preview .odx-embed img').waitFor()
          await look(h, page, `note-${mode}-${tag}`, found)
        }
        for (const folder of ['code', 'code/py'])
          if (!(await explorerRow(page, `${folder}/${folder === 'code' ? 'py' : 'greeter.py'}`).isVisible())) await explorerRow(page, folder).click()
        await openFromExplorer(page, 'code/py/greeter.py')
        await page.locator('.odx-source .cm-lineNumbers').waitFor()
        await look(h, page, `code-${tag}`, found)

        await page.getByTestId('ribbon-settings').click()
        for (const pane of SETTINGS_PANES) {
          await page.getByTestId(`settings-tab-${pane}`).click()
          await page.getByTestId(`pane-${pane}`).waitFor()
          await look(h, page, `settings-${pane}-${tag}`, found)
        }
        await page.keyboard.press('Escape')
        await page.getByTestId('settings-dialog').waitFor({ state: 'detached' })

        await page.keyboard.press('Control+Shift+F')
        await page.getByTestId('search-input').fill('link')
        await page.getByTestId('search-result').first().waitFor()
        await look(h, page, `search-${tag}`, found)
        await page.keyboard.press('Escape')
        await page.getByTestId('search-palette').waitFor({ state: 'detached' })

        await page.getByTestId('ribbon-tags').click()
        await page.locator('[data-testid="tag-row"]').first().click()
        await page.getByTestId('tag-note').first().waitFor()
        await look(h, page, `tags-${tag}`, found)
        await page.getByTestId('ribbon-notes').click()

        await page.getByTestId('vault-switcher').click()
        await page.getByTestId('vault-back').click()
        await page.getByTestId('vault-picker').waitFor()
        await page.getByTestId('vault-item').first().waitFor()
        await look(h, page, `picker-${tag}`, found)
        await page.locator(`[data-testid="vault-item"][data-path="${vault}"]`).click()
        await page.getByTestId('workspace').waitFor()
      }
    }
  } finally {
    await page.emulateMedia({ reducedMotion: null })
  }
  report(h, found)
}

export const ACCESSIBILITY_CHECKS = [['every main screen passes axe in both themes and languages', everyScreenPassesAxe]]
