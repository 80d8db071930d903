// The docs hub panel on a vault of its own: documents grouped by category,
// hiding and restoring one, moving one into a category with its open tab
// following, and writing the AI rules file.
import fs from 'node:fs'
import path from 'node:path'
import { assert, eventually, explorerRow, pageReady } from '../lib/harness.mjs'

function docsRow(page, relPath) {
  return page.locator(`[data-testid="docs-row"][data-path="${relPath}"]`)
}

function docsGroup(page, label) {
  return page.locator(`[data-testid="docs-group"][data-group="${label}"]`)
}

export async function docsPanel(h) {
  const vault = path.join(h.tmp, 'vaults', 'docs-hub')
  const files = {
    'README.md': '# Demo project\n\nWhat this is.\n',
    'docs/api/users.md': '# Users\n\nGET /users\n',
    'notes/minutes-0501.md': '# Meeting minutes\n\nDecisions.\n',
    'notes/loose.md': '# Loose thoughts\n\nplain words only\n',
    '.claude/memory.md': '# Agent memory\n',
  }
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(vault, rel)), { recursive: true })
    fs.writeFileSync(path.join(vault, rel), text)
  }
  const page = await h.page()
  await h.restartServer(vault)
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()

  // The note that will be moved is open in the editor.
  await explorerRow(page, 'notes').click()
  await explorerRow(page, 'notes/loose.md').click()
  await page.locator('.odx-tab[data-path="notes/loose.md"]').waitFor()

  await page.getByTestId('ribbon-docs').click()
  await page.getByTestId('docs-panel').waitFor()
  await page.getByTestId('docs-grouping').selectOption('smart')
  await docsGroup(page, '项目说明').locator('[data-path="README.md"]').waitFor()
  await docsGroup(page, '接口文档').locator('[data-path="docs/api/users.md"]').waitFor()
  await docsGroup(page, '会议记录').locator('[data-path="notes/minutes-0501.md"]').waitFor()
  await docsGroup(page, '').locator('[data-path="notes/loose.md"]').waitFor()
  assert((await docsRow(page, '.claude/memory.md').count()) === 0, 'an AI tool document is shown with the switch off')
  await page.getByTestId('docs-ai-switch').check()
  await docsGroup(page, 'AI 工具文档').locator('[data-path=".claude/memory.md"]').waitFor()
  await page.getByTestId('docs-ai-switch').uncheck()
  await docsRow(page, '.claude/memory.md').waitFor({ state: 'detached' })
  await h.screenshot(page, 'docs-panel.png')

  // Hide one document, then bring every hidden one back.
  await docsRow(page, 'notes/minutes-0501.md').hover()
  await docsRow(page, 'notes/minutes-0501.md').getByTestId('docs-hide').click()
  await docsRow(page, 'notes/minutes-0501.md').waitFor({ state: 'detached' })
  const stateFile = path.join(vault, '.ondrix', 'tarnwick.json')
  const hidden = JSON.parse(fs.readFileSync(stateFile, 'utf8')).ignored
  assert('notes/minutes-0501.md' in hidden, `hidden documents on disk: ${JSON.stringify(hidden)}`)
  await page.getByTestId('docs-unhide-all').click()
  await docsRow(page, 'notes/minutes-0501.md').waitFor()

  // Move the open note into a category folder: the tab follows it.
  await docsRow(page, 'notes/loose.md').getByTestId('docs-select').check()
  await page.getByTestId('docs-move-target').selectOption('笔记备忘')
  await page.getByTestId('docs-move').click()
  await docsRow(page, '笔记备忘/loose.md').waitFor()
  await page.locator('.odx-tab[data-path="笔记备忘/loose.md"]').waitFor()
  assert((await page.locator('.odx-tab[data-path="notes/loose.md"]').count()) === 0, 'the old tab is still open')
  assert(fs.existsSync(path.join(vault, '笔记备忘', 'loose.md')), 'the moved file is not on disk')
  assert(!fs.existsSync(path.join(vault, 'notes', 'loose.md')), 'the old file is still on disk')

  // Each row's own menu: a visible button, Escape closes it, and it moves one document.
  const minutes = docsRow(page, 'notes/minutes-0501.md')
  const rowButton = minutes.getByTestId('docs-row-menu')
  const box = await rowButton.boundingBox()
  const icon = await rowButton.locator('svg').boundingBox()
  assert(box && box.width >= 20 && box.height >= 20, `the row menu button is ${JSON.stringify(box)}`)
  assert(icon && icon.width >= 14 && icon.x >= box.x && icon.x + icon.width <= box.x + box.width, 'the row menu icon is clipped')
  await rowButton.click()
  const menu = page.getByTestId('docs-row-menu-list')
  await menu.waitFor()
  await h.screenshot(page, 'docs-row-menu.png')
  await page.keyboard.press('Escape')
  await menu.waitFor({ state: 'detached' })
  await rowButton.click()
  await menu.locator('[data-testid="docs-row-move"][data-category="笔记备忘"]').click()
  await docsRow(page, '笔记备忘/minutes-0501.md').waitFor()
  assert(fs.existsSync(path.join(vault, '笔记备忘', 'minutes-0501.md')), 'the row menu did not move the file')

  // The AI rules file.
  await page.getByTestId('docs-rules').click()
  await eventually(
    async () => ((await page.getByTestId('docs-notice').textContent()) ?? '').trim() === 'AGENTS.md',
    'the rules file path is not shown',
  )
  const rules = fs.readFileSync(path.join(vault, 'AGENTS.md'), 'utf8')
  assert(rules.startsWith('<!-- TARNWICK:AI-RULES:BEGIN -->\n# AI 协作规则'), `AGENTS.md: ${rules.slice(0, 80)}`)
  await h.screenshot(page, 'docs-panel-after.png')
  await page.getByTestId('ribbon-notes').click()
}
