// The workbench as a user meets it, on a copy of the sample vault (see
// ../workbench.mjs): each check holds one behaviour that a user noticed
// going wrong.
import fs from 'node:fs'
import path from 'node:path'
import { assert, eventually, explorerRow } from '../lib/harness.mjs'

const editorText = (page) => page.locator('.odx-source .cm-content')
const preview = (page) => page.locator('.odx-preview')
const rightTab = (page, n) => page.locator('[data-testid="right-panel"] .tabs .tab').nth(n)

export async function openFromExplorer(page, rel) {
  await explorerRow(page, rel).click()
  await page.locator(`.odx-tab.active[data-path="${rel}"]`).waitFor()
}

export async function setMode(page, mode) {
  await page.locator(`.odx-mode[data-mode="${mode}"]`).click()
  await page.locator(`.odx-editor-body.mode-${mode}`).waitFor()
}

/** Text of the editor line holding the caret. */
function caretLine(page) {
  return page.evaluate(() => {
    const node = window.getSelection()?.anchorNode
    const el = node?.nodeType === 1 ? node : node?.parentElement
    return el?.closest('.cm-line')?.textContent ?? null
  })
}

async function typeAtEnd(page, text) {
  await editorText(page).click()
  await page.keyboard.press('Control+End')
  await page.keyboard.type(text)
}

const read = (vault, rel) => fs.readFileSync(path.join(vault, rel), 'utf8')

export async function previewShowsEmbedsAndHidesBlockIds(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Linking Notes.md')
  await setMode(page, 'split')
  const img = preview(page).locator('.odx-embed img')
  await img.waitFor()
  const src = await img.getAttribute('src')
  assert(src === '/odxasset/vault/assets%2Fdiagram.png', `the embed asks for ${src}`)
  await eventually(() => img.evaluate((el) => el.complete && el.naturalWidth > 0), 'the embedded image does not load')
  const block = await preview(page).locator('[data-block="intro-block"]').textContent()
  assert(block.trim().endsWith('linked on its own.'), `the block reads ${JSON.stringify(block)}`)
}

export async function outgoingLinksListAttachmentsOnce(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Linking Notes.md')
  await rightTab(page, 2).click()
  const items = page.getByTestId('outgoing-link')
  await items.first().waitFor()
  const kinds = await items.evaluateAll((els) => els.map((e) => `${e.dataset.kind}:${e.dataset.target}`))
  // Welcome is named by title, heading, alias text and the alias "Start Here": one entry.
  const welcome = kinds.filter((k) => /^note:(Welcome|Start Here)/.test(k))
  assert(welcome.length === 1, `the welcome note is listed ${welcome.length} times: ${kinds}`)
  assert(kinds.includes('attachment:assets/diagram.png'), `the image is not an attachment: ${kinds}`)
  await page.locator('[data-testid="outgoing-link"][data-kind="attachment"]').click()
  await page.locator('.odx-tab.active[data-path="assets/diagram.png"]').waitFor()
  assert((await page.locator('[role="dialog"]').count()) === 0, 'clicking the attachment offered something')
  // An image has no outline, words or editor mode.
  await rightTab(page, 1).click()
  await page.getByTestId('outline-none').waitFor()
  assert((await page.getByTestId('status-words').count()) === 0, 'the status bar counts words of an image')
  assert((await page.getByTestId('status-mode').count()) === 0, 'the status bar shows an editor mode for an image')
  await page.locator('.odx-tab.active .odx-tab-x').click()
}

export async function searchHitOpensOnItsLine(h) {
  const page = await h.page()
  await page.keyboard.press('Control+Shift+F')
  await page.getByTestId('search-input').fill('given a block id')
  const hit = page.locator('[data-testid="search-result"][data-path="Linking Notes.md"]')
  await hit.waitFor()
  await hit.click()
  await page.getByTestId('search-palette').waitFor({ state: 'detached' })
  await eventually(async () => (await caretLine(page))?.includes('given a block id'), 'the caret is not on the hit line')
}

export async function wikiCompletionLeavesCaretAfterLink(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Scratch.md')
  await setMode(page, 'source')
  await typeAtEnd(page, '\nSee [[')
  await page.keyboard.type('Linking No')
  const option = page.locator('.cm-tooltip-autocomplete li', { hasText: 'Linking Notes' }).first()
  await option.waitFor()
  // The option's icon is the page's own SVG, not an emoji glyph.
  assert((await option.locator('svg').count()) === 1, 'the note option has no SVG icon')
  // The list ignores Enter for a moment after it opens, as a guard against keys meant for the text.
  await page.waitForTimeout(150)
  await page.keyboard.press('Enter')
  await page.keyboard.type(' then')
  await eventually(() => read(vault, 'Scratch.md').includes('See [[Linking Notes]] then'), `the file holds ${JSON.stringify(read(vault, 'Scratch.md'))}`)
  // A tag suggestion also carries an SVG icon.
  await page.keyboard.type(' #gu')
  const tag = page.locator('.cm-tooltip-autocomplete li', { hasText: 'guide' }).first()
  await tag.waitFor()
  assert((await tag.locator('svg').count()) === 1, 'the tag option has no SVG icon')
  assert((await page.locator('.cm-completionIcon').count()) === 0, 'an emoji completion icon is shown')
  await page.keyboard.press('Escape')
}

export async function sourceMarksTagsLikeThePreview(h) {
  const page = await h.page()
  await openFromExplorer(page, '🗂 hub.md')
  await setMode(page, 'source')
  const tags = await page.locator('.odx-source .cm-odx-tag').allTextContents()
  assert(JSON.stringify(tags) === '["#CamelTag"]', `marked as tags: ${tags}`)
}

export async function popupsCloseOutsideAndOnEscape(h) {
  const page = await h.page()
  await openFromExplorer(page, 'Scratch.md')
  await setMode(page, 'split')
  const popup = page.getByTestId('header-popup')
  // The ⋯ menu closes on a click elsewhere.
  await page.locator('.odx-tool[data-menu]').click()
  await popup.waitFor()
  await preview(page).click({ position: { x: 5, y: 5 } })
  await popup.waitFor({ state: 'detached' })
  // Each picker closes on Escape and gives focus back to its button.
  for (const which of ['notes', 'tags', 'templates']) {
    const button = page.locator(`.odx-tool[data-popup="${which}"]`)
    await button.click()
    await popup.waitFor()
    await page.keyboard.press('Escape')
    await popup.waitFor({ state: 'detached' })
    assert(await button.evaluate((el) => el === document.activeElement), `focus did not return to the ${which} button`)
  }
  // The note AI dialog closes on Escape.
  await page.locator('.odx-tool[data-menu]').click()
  await popup.locator('li').nth(1).click()
  await page.getByTestId('ai-dialog').waitFor()
  await page.keyboard.press('Escape')
  await page.getByTestId('ai-dialog').waitFor({ state: 'detached' })
}

export async function packageFilesShowThePackageIcon(h) {
  const page = await h.page()
  for (const rel of ['pom.xml', 'build.gradle.kts'])
    await explorerRow(page, rel).locator('[data-icon="package"]').waitFor()
  await explorerRow(page, 'Welcome.md').locator('[data-icon="note"]').waitFor()
}

export async function ribbonTabsOnlyShowThePanel(h) {
  const page = await h.page()
  const left = page.getByTestId('left-panel')
  await page.getByTestId('ribbon-notes').click()
  await page.getByTestId('ribbon-notes').click()
  await left.waitFor()
  assert((await left.getAttribute('data-tab')) === 'notes', 'the notes tab is not shown')
  await page.getByTestId('left-hide').click()
  await left.waitFor({ state: 'detached' })
  await page.getByTestId('ribbon-tags').click()
  await page.locator('[data-testid="left-panel"][data-tab="tags"]').waitFor()
  await page.keyboard.press('Control+Alt+L')
  await left.waitFor({ state: 'detached' })
  await page.keyboard.press('Control+Alt+L')
  await left.waitFor()
  await page.getByTestId('ribbon-notes').click()
}

export async function tagHeadingKeepsCase(h) {
  const page = await h.page()
  await page.getByTestId('ribbon-tags').click()
  const row = page.locator('[data-testid="tag-row"]').first()
  await row.click()
  const tag = await row.getAttribute('data-tag')
  const head = page.locator('.tags-panel .sub-head')
  await head.waitFor()
  const shown = await head.evaluate((el) => el.innerText)
  assert(shown.includes(`#${tag}`), `the heading shows ${JSON.stringify(shown)} for the tag ${tag}`)
  await page.getByTestId('ribbon-notes').click()
}

export async function newNoteFromGraphShowsTheEditor(h) {
  const page = await h.page()
  await page.getByTestId('view-graph').click()
  await page.locator('[data-testid="main-view"][data-view="graph"]').waitFor()
  await page.keyboard.press('Control+Alt+N')
  await page.getByTestId('new-note-name').fill('From the graph')
  await page.getByTestId('new-note-create').click()
  await page.locator('[data-testid="main-view"][data-view="editor"]').waitFor()
  await page.locator('.odx-tab.active[data-path="From the graph.md"]').waitFor()
}

export async function outsideChangeIsNeverOverwritten(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Scratch.md')
  await setMode(page, 'source')
  const file = path.join(vault, 'Scratch.md')
  const settle = async (button, round) => {
    const mine = `mine ${round}, typed here`
    const theirs = `theirs ${round}, from a sync`
    const base = read(vault, 'Scratch.md')
    await typeAtEnd(page, `\n${mine}`)
    fs.writeFileSync(file, `${base}\n${theirs}\n`)
    const bar = page.getByTestId('conflict-bar')
    await bar.waitFor()
    // Well past the autosave delay: the outside text is still on disk.
    await page.waitForTimeout(900)
    const disk = read(vault, 'Scratch.md')
    assert(disk.includes(theirs) && !disk.includes(mine), `the disk holds ${JSON.stringify(disk)}`)
    await page.getByTestId('conflict-diff').click()
    const diff = await page.getByTestId('conflict-diff-view').textContent()
    assert(diff.includes(`+ ${mine}`) && diff.includes(`- ${theirs}`), `the difference reads ${diff}`)
    await page.getByTestId(button).click()
    await bar.waitFor({ state: 'detached' })
    const keep = button === 'conflict-mine' ? mine : theirs
    const drop = button === 'conflict-mine' ? theirs : mine
    await eventually(() => {
      const now = read(vault, 'Scratch.md')
      return now.includes(keep) && !now.includes(drop)
    }, `after ${button} the disk holds ${JSON.stringify(read(vault, 'Scratch.md'))}`)
    await editorText(page).filter({ hasText: keep }).waitFor()
    assert(!(await editorText(page).textContent()).includes(drop), `the editor still shows ${drop}`)
  }
  await settle('conflict-mine', 1)
  await settle('conflict-theirs', 2)
}

export async function closingTheVaultWritesTheLastEdits(h, vault) {
  const page = await h.page()
  await openFromExplorer(page, 'Scratch.md')
  await setMode(page, 'source')
  await typeAtEnd(page, '\nlast words before closing')
  // At once, well inside the autosave delay.
  await page.getByTestId('vault-switcher').click()
  await page.getByTestId('vault-back').click()
  await page.getByTestId('vault-picker').waitFor()
  assert(read(vault, 'Scratch.md').includes('last words before closing'), 'closing the vault lost the last edits')
  await page.locator(`[data-testid="vault-item"][data-path="${vault}"]`).click()
  await page.getByTestId('workspace').waitFor()
}

export async function settingsNavigationFitsInEnglish(h) {
  const page = await h.page()
  await page.setViewportSize({ width: 1000, height: 700 })
  try {
    await page.getByTestId('ribbon-settings').click()
    await page.getByTestId('setting-language').selectOption('en')
    await page.waitForFunction(() => document.documentElement.dataset.lang === 'en')
    const overflowing = await page.locator('.settings-nav').evaluate((nav) => {
      const pane = nav.parentElement.querySelector('.settings-pane').getBoundingClientRect()
      return [...nav.querySelectorAll('button')]
        .filter((b) => b.scrollWidth > b.clientWidth + 1 || b.getBoundingClientRect().right > pane.left)
        .map((b) => b.textContent.trim())
    })
    assert(overflowing.length === 0, `settings navigation overflows: ${overflowing}`)
    await page.getByTestId('setting-language').selectOption('zh')
    await page.keyboard.press('Escape')
    await page.getByTestId('settings-dialog').waitFor({ state: 'detached' })
  } finally {
    await page.setViewportSize({ width: 1400, height: 900 })
  }
}

export const WORKBENCH_CHECKS = [
  ['settings navigation fits at 1000×700 in English', settingsNavigationFitsInEnglish],
  ['the preview loads embedded images and hides block ids', previewShowsEmbedsAndHidesBlockIds],
  ['outgoing links list each note once and images as attachments', outgoingLinksListAttachmentsOnce],
  ['a content search hit opens on its own line', searchHitOpensOnItsLine],
  ['wiki-link completion leaves the caret after the link; options carry SVG icons', wikiCompletionLeavesCaretAfterLink],
  ['the source marks tags by the preview rules', sourceMarksTagsLikeThePreview],
  ['pop-ups close on an outside click and on Escape', popupsCloseOutsideAndOnEscape],
  ['build files show the package icon', packageFilesShowThePackageIcon],
  ['ribbon tabs only show the left panel; hiding is its own command', ribbonTabsOnlyShowThePanel],
  ['the tags panel keeps the case of tag names', tagHeadingKeepsCase],
  ['a note created from the graph view shows in the editor', newNoteFromGraphShowsTheEditor],
  ['an outside change to an edited note is never overwritten', outsideChangeIsNeverOverwritten],
  ['closing the vault writes the last edits', closingTheVaultWritesTheLastEdits],
]
