// End-to-end checks of the note editor and preview against the real back end
// in serve mode, in headless Chromium, on a vault of its own. Runs alone
// (`node e2e/editor.mjs`) with the shared harness. Another runner can use
// them too: `const vault = await openEditorVault(h)`, then each entry of
// EDITOR_CHECKS as `body(h, vault)`, in order (later checks build on earlier
// ones).
//
//   ONDRIX_BIN   the back-end binary (built with the page embedded)
import fs from 'node:fs'
import path from 'node:path'
import zlib from 'node:zlib'
import { assert, eventually, explorerRow, Harness, pageReady } from './lib/harness.mjs'

const LONG = Array.from({ length: 120 }, (_, i) => `filler line ${i}`).join('\n\n')
// The pasted picture: large enough to be seen in the screenshots.
const PASTED = { width: 96, height: 48 }

/** A PNG of one colour (truecolour, no filter), base64. */
function solidPng({ width, height }, [r, g, b]) {
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length)
    out.writeUInt32BE(data.length, 0)
    out.write(type, 4, 'latin1')
    data.copy(out, 8)
    out.writeUInt32BE(zlib.crc32(out.subarray(4, 8 + data.length)), 8 + data.length)
    return out
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())])
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]).toString('base64')
}

/** Whether every image of the preview has loaded at its own size. */
function previewImagesLoaded(page) {
  return preview(page)
    .locator('img')
    .evaluateAll((imgs) => imgs.length > 0 && imgs.every((el) => el.complete && el.naturalWidth > 0 && el.getBoundingClientRect().width > 0))
}

export function makeVault(root) {
  fs.mkdirSync(path.join(root, 'assets'), { recursive: true })
  fs.writeFileSync(path.join(root, 'Target.md'), `# Target\n\nintro\n\n${LONG}\n\n## Deep Section\n\ndeep text ^blk\n`)
  fs.mkdirSync(path.join(root, 'code'), { recursive: true })
  fs.writeFileSync(path.join(root, 'code', 'app.py'), 'class Greeter:\n    def hello(self):\n        return 1\n\ndef main():\n    pass\n')
  fs.mkdirSync(path.join(root, '深 层 🚀'), { recursive: true })
  fs.writeFileSync(path.join(root, '深 层 🚀', '目标 🎯.md'), '---\ntags: [远]\n---\nfar away\n')
  fs.writeFileSync(path.join(root, 'Source.md'), '# Source\n\nSee [[Target#Deep Section|the deep part]], [[目标 🎯]] and [[Later]].\n')
  return root
}

const editorText = (page) => page.locator('.odx-source .cm-content')
const preview = (page) => page.locator('.odx-preview')
const activeTab = (page) => page.locator('.odx-tab.active')

async function openFromExplorer(page, rel) {
  await explorerRow(page, rel).click()
  await page.locator(`.odx-tab.active[data-path="${rel}"]`).waitFor()
}

async function setMode(page, mode) {
  await page.locator(`.odx-mode[data-mode="${mode}"]`).click()
  await page.locator(`.odx-editor-body.mode-${mode}`).waitFor()
}

async function typeAtEnd(page, text) {
  await editorText(page).click()
  await page.keyboard.press('Control+End')
  await page.keyboard.type(text)
}

export async function typingSaves(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Source.md')
  await setMode(page, 'split')
  await typeAtEnd(page, '\nTyped words')
  const typedAt = Date.now()
  await eventually(
    () => fs.readFileSync(path.join(vault, 'Source.md'), 'utf8').includes('Typed words'),
    'the typed text did not reach the file within a second',
    1000,
  )
  h.log(`     written ${Date.now() - typedAt} ms after the last key`)
}

export async function previewLinkOpensHeading(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Source.md')
  const link = preview(page).locator('a.internal-link[data-target="Target"]')
  assert((await link.textContent()) === 'the deep part', 'the alias is not the link text')
  // A note in a nested folder, known to the page from the served vault's note list.
  const nested = preview(page).locator('a.internal-link[data-target="目标 🎯"]')
  assert(!(await nested.getAttribute('class')).includes('is-unresolved'), 'the nested note is unresolved')
  await link.click()
  await page.locator('.odx-tab.active[data-path="Target.md"]').waitFor()
  const heading = preview(page).locator('#odx-h-deep-section')
  await heading.waitFor()
  // The heading sits near the end of the note: scrolled into view, as high as the note allows.
  await eventually(async () => {
    const box = await heading.boundingBox()
    const pane = await page.locator('.odx-preview-scroller').boundingBox()
    const top = await page.locator('.odx-preview-scroller').evaluate((el) => el.scrollTop)
    return !!box && !!pane && top > 0 && box.y >= pane.y - 2 && box.y + box.height <= pane.y + pane.height
  }, 'the preview did not scroll to the heading')
}

export async function watcherResolvesLinks(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Source.md')
  const later = preview(page).locator('a.internal-link[data-target="Later"]')
  await later.waitFor()
  assert((await later.getAttribute('class')).includes('is-unresolved'), 'Later should start unresolved')
  // The right panel's tabs: AI, outline, backlinks, properties.
  const rightTabs = page.locator('[data-testid="right-panel"] .tabs .tab')
  await rightTabs.nth(2).click()
  const panel = page.locator('.odx-backlinks')
  await panel.waitFor()
  assert((await panel.locator('[data-source="Later.md"]').count()) === 0, 'a backlink before the note exists')
  fs.writeFileSync(path.join(vault, 'Later.md'), 'Back to [[Source]]\n')
  await eventually(async () => !(await later.getAttribute('class')).includes('is-unresolved'), 'the link did not resolve after the watcher event')
  await panel.locator('[data-source="Later.md"]').waitFor()
  await rightTabs.nth(1).click()
}

export async function diskChangeReachesOpenTab(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Later.md')
  fs.writeFileSync(path.join(vault, 'Later.md'), 'Rewritten elsewhere, back to [[Source]]\n')
  await editorText(page).filter({ hasText: 'Rewritten elsewhere' }).waitFor()
  await preview(page).filter({ hasText: 'Rewritten elsewhere' }).waitFor()
}

export async function closingWrites(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Target.md')
  await setMode(page, 'source')
  await typeAtEnd(page, '\nbefore closing')
  await activeTab(page).locator('.odx-tab-x').click()
  await page.locator('.odx-tab[data-path="Target.md"]').waitFor({ state: 'detached' })
  const text = fs.readFileSync(path.join(vault, 'Target.md'), 'utf8')
  assert(text.includes('before closing'), 'closing the tab did not write it')
  await setMode(page, 'split')
}

export async function pastedImageRenders(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Source.md')
  await editorText(page).click()
  await page.keyboard.press('Control+End')
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
    const dt = new DataTransfer()
    dt.items.add(new File([bytes], 'image.png', { type: 'image/png' }))
    const target = document.querySelector('.odx-source .cm-content')
    target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
  }, solidPng(PASTED, [230, 120, 40]))
  await eventually(() => fs.readdirSync(path.join(vault, 'assets')).some((n) => /^Pasted image \d{14}\.png$/.test(n)), 'no image under assets')
  const img = preview(page).locator('img[data-vault-path^="assets/Pasted image"]')
  await img.waitFor()
  await eventually(() => img.evaluate((el, w) => el.complete && el.naturalWidth === w, PASTED.width), 'the pasted image does not load')
}

export async function htmlExportIsStandalone(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Source.md')
  await page.locator('.odx-tool[data-menu]').click()
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-export="html"]').click()])
  const file = path.join(h.tmp, 'Source.html')
  await download.saveAs(file)
  const html = fs.readFileSync(file, 'utf8')
  assert(html.startsWith('<!DOCTYPE html>'), 'not an HTML document')
  assert(html.includes('data:image/png;base64,'), 'the image is not inlined')
  assert(!html.includes('odxasset'), 'the export still points at the vault')
  assert(html.includes('href="Target.html#odx-h-deep-section"'), 'the wiki link is not an HTML link')
  const standalone = await h.context.newPage()
  try {
    await standalone.goto('file://' + file)
    assert(
      await standalone.locator('img').first().evaluate((el, w) => el.complete && el.naturalWidth === w, PASTED.width),
      'the inlined image does not show',
    )
  } finally {
    await standalone.close()
  }
}

export async function reopenRestoresLayout(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Target.md')
  await setMode(page, 'preview')
  const tabs = await page.locator('.odx-tab').evaluateAll((els) => els.map((e) => e.dataset.path))
  await page.reload()
  await pageReady(page)
  await page.locator('.odx-tab.active[data-path="Target.md"]').waitFor()
  const again = await page.locator('.odx-tab').evaluateAll((els) => els.map((e) => e.dataset.path))
  assert(JSON.stringify(again) === JSON.stringify(tabs), `tabs ${again} instead of ${tabs}`)
  await page.locator('.odx-editor-body.mode-preview').waitFor()
  await setMode(page, 'split')
}

export async function splitScrollsInStep(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Target.md')
  await setMode(page, 'split')
  const previewScroller = page.locator('.odx-preview-scroller')
  await preview(page).locator('#odx-h-deep-section').waitFor()
  await previewScroller.evaluate((el) => (el.scrollTop = 0))
  await page.locator('.odx-source .cm-scroller').evaluate((el) => (el.scrollTop = el.scrollHeight / 2))
  await eventually(async () => (await previewScroller.evaluate((el) => el.scrollTop)) > 200, 'the preview did not follow the source')
}

export async function selectionOffersAi(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Source.md')
  await editorText(page).click()
  await page.keyboard.press('Control+Home')
  await page.keyboard.press('Shift+End')
  await page.locator('.odx-ai-button').click()
  const dialog = page.locator('.odx-ai-dialog')
  await dialog.waitFor()
  assert((await dialog.locator('.odx-ai-context').textContent()).includes('# Source'), 'the dialog lacks the selection')
  await dialog.locator('.odx-ai-x').click()
  await dialog.waitFor({ state: 'detached' })
}

export async function codeFileWithSymbols(h) {
  const page = await h.page()
  await explorerRow(page, 'code').click()
  await openFromExplorer(page, 'code/app.py')
  await page.locator('.odx-source .cm-lineNumbers').waitFor()
  assert((await page.locator('.odx-format-bar').count()) === 0, 'a code file shows the markdown toolbar')
  await page.locator('[data-testid="right-panel"] .tabs .tab').nth(1).click()
  const items = page.locator('.odx-outline .odx-outline-item')
  await eventually(async () => (await items.count()) === 3, 'the outline does not list the three symbols')
  // Python definitions are functions; the one inside the class is indented under it.
  const badges = await page.locator('.odx-outline .odx-badge').allTextContents()
  assert(badges.join('') === 'CFF', `badges ${badges.join('')}`)
  const indent = await items.evaluateAll((els) => els.map((e) => parseInt(getComputedStyle(e).paddingLeft)))
  assert(indent[1] > indent[0] && indent[2] === indent[0], `indentation ${indent}`)
  await items.nth(2).click()
  await eventually(
    async () => (await page.locator('.odx-source .cm-activeLine').textContent())?.startsWith('def main'),
    'clicking a symbol did not go to its line',
  )
}

export async function splitScreenshots(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Source.md')
  await setMode(page, 'split')
  await eventually(() => previewImagesLoaded(page), 'the pasted image is missing from the preview')
  const toggle = page.getByTestId('theme-toggle')
  for (let i = 0; i < 2; i++) {
    const theme = await page.evaluate(() => document.documentElement.dataset.theme)
    // Let the theme's view transition finish before the picture.
    await page.waitForFunction(() => document.getAnimations().length === 0)
    await h.screenshot(page, `editor-split-${theme}.png`)
    await toggle.click()
    await page.waitForFunction((t) => document.documentElement.dataset.theme !== t, theme)
  }
}

/** (Re)starts the server on a fresh editor vault and shows its workspace; returns the vault folder. */
export async function openEditorVault(h) {
  const vault = makeVault(path.join(h.tmp, 'editor-vault'))
  await h.restartServer(vault)
  const page = await h.page()
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  return vault
}

export const EDITOR_CHECKS = [
  ['typing changes the file on disk within a second', typingSaves],
  ['a wiki link in the preview opens the target at its heading', previewLinkOpensHeading],
  ['a note created on disk resolves links after the watcher event', watcherResolvesLinks],
  ['an open note changed on disk shows the new text', diskChangeReachesOpenTab],
  ['closing a modified tab writes it', closingWrites],
  ['a pasted image is written under assets and rendered', pastedImageRenders],
  ['an HTML export stands alone with the image inlined', htmlExportIsStandalone],
  ['reopening restores tabs and mode', reopenRestoresLayout],
  ['split mode scrolls source and preview in step', splitScrollsInStep],
  ['a selection offers the AI dialog with the selected text', selectionOffersAi],
  ['a code file has line numbers and an outline of symbols', codeFileWithSymbols],
  ['split mode in both themes (screenshots)', splitScreenshots],
]

async function main() {
  const h = new Harness({ keepArtifacts: process.env.ONDRIX_E2E_KEEP_ARTIFACTS === '1' })
  h.log = (line) => process.stdout.write(line + '\n')
  let passed = 0
  let failed = 0
  try {
    await h.launchBrowser()
    const vault = await openEditorVault(h)
    const page = await h.page()
    for (const [name, body] of EDITOR_CHECKS) {
      try {
        await body(h, vault)
        const errors = h.errors ?? []
        if (errors.length) throw new Error(`errors in the page:\n${errors.splice(0).join('\n')}`)
        passed++
        h.log(`ok   ${name}`)
      } catch (error) {
        failed++
        h.log(`FAIL ${name}\n     ${String(error?.stack || error).split('\n').join('\n     ')}`)
        await h.screenshot(page, `editor-failed-${passed + failed}.png`).catch(() => {})
      }
    }
  } catch (error) {
    failed++
    h.log(`setup failed: ${error?.stack || error}`)
  } finally {
    await h.context?.close().catch(() => {})
    await h.stopServer()
  }
  if (failed === 0 && !process.env.ONDRIX_E2E_KEEP) fs.rmSync(h.tmp, { recursive: true, force: true })
  else h.log(`kept ${h.tmp}`)
  h.log(`${passed} passed, ${failed} failed`)
  process.exit(failed === 0 ? 0 : 1)
}

if (import.meta.url === `file://${process.argv[1]}`) main()
