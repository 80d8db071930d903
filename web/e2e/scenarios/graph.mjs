// The graph view: the automatic graph of a small vault (counts, switches, a
// click that opens a note, both themes) and a hand-made graph file built with
// the editing tools, saved, and found again after a reload.
import fs from 'node:fs'
import path from 'node:path'
import { answerPrompt, assert, eventually, explorerRow, pageReady } from '../lib/harness.mjs'

const NOTES = {
  'A.md': '# A\n\nSee [[B]] and [[Missing]].\n',
  'sub/B.md': '# B\n\nOn to [[C]], and [[Missing]] again.\n',
  'C.md': '# C\n\nBack to [[C]] itself.\n',
  'Lonely.md': '# Lonely\n\nNo links here.\n',
}

function writeVault(dir) {
  for (const [rel, text] of Object.entries(NOTES)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true })
    fs.writeFileSync(path.join(dir, rel), text)
  }
}

/**
 * Switches to the graph view. The ribbon button toggles, so it is pressed
 * again only when a press has clearly not taken (a vault still finishing its
 * open may put the editor back in front).
 */
async function showGraph(page) {
  const shown = page.locator('[data-testid="main-view"][data-view="graph"]')
  const view = page.getByTestId('graph-view')
  for (let i = 0; ; i++) {
    assert(i < 4, 'the graph view does not show')
    if (!(await shown.count())) await page.getByTestId('view-graph').click()
    if (!(await view.waitFor({ timeout: 5000 }).then(() => true, () => false))) continue
    await page.waitForTimeout(1000)
    if (await view.count()) return
  }
}

async function counts(page) {
  return (await page.getByTestId('graph-counts').textContent())?.trim()
}

async function waitCounts(page, nodes, edges) {
  const want = `${nodes} 个节点 · ${edges} 条连线`
  await eventually(async () => (await counts(page)) === want, `the toolbar shows ${JSON.stringify(await counts(page))}, not ${want}`)
}

/** Waits for the layout to settle and the canvas's hit areas to follow it. */
async function settled(page) {
  await page.locator('[data-testid="graph-canvas"][data-layout="settled"]').waitFor()
  // force-graph repaints its hit-test canvas at most every 800 ms.
  await page.waitForTimeout(900)
}

/** Page coordinates of a node, read from the drawing. */
async function nodePoint(page, id) {
  const canvas = page.getByTestId('graph-canvas')
  const box = await canvas.boundingBox()
  const at = await canvas.evaluate((el, nodeId) => el.odxScreenOf(nodeId), id)
  assert(at, `node ${id} is not drawn`)
  return { x: box.x + at.x, y: box.y + at.y }
}

export async function vaultGraphOpensNotes(h) {
  const dir = path.join(h.tmp, 'graph-vault')
  writeVault(dir)
  const page = await h.page()
  await h.restartServer(dir)
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  // The page reopens the vault the server opened; the view switch waits for that.
  await explorerRow(page, 'Lonely.md').waitFor()

  await showGraph(page)
  // Four notes and one grey node for "Missing", shared by A and B; C's self link draws nothing.
  await waitCounts(page, 5, 4)
  await page.getByTestId('graph-orphans').uncheck()
  await waitCounts(page, 4, 4)
  await page.getByTestId('graph-unresolved').uncheck()
  await waitCounts(page, 3, 2)
  await page.getByTestId('graph-unresolved').check()
  await page.getByTestId('graph-orphans').check()
  await waitCounts(page, 5, 4)
  await settled(page)
  await h.bothThemes(page, 'graph')

  const b = await nodePoint(page, 'sub/B.md')
  await page.mouse.click(b.x, b.y)
  await page.locator('[data-testid="main-view"][data-view="editor"]').waitFor()
  await page.locator('.odx-tab.active[data-path="sub/B.md"]').waitFor()
}

export async function graphFileRoundTrip(h) {
  const page = await h.page()
  await showGraph(page)
  await page.getByTestId('graph-new').click()
  await answerPrompt(page, 'Plan')
  await page.locator('[data-testid="graph-file"][data-path="graphs/Plan.graph"]').waitFor()
  // A new graph is empty, so it opens with editing on.
  // The row shows as soon as the file exists; the graph itself loads after it.
  await eventually(() => page.getByTestId('graph-edit').isChecked(), 'editing is off in a new graph')
  await waitCounts(page, 0, 0)

  const canvas = page.getByTestId('graph-canvas')
  const box = await canvas.boundingBox()
  const spots = [
    { x: box.x + box.width * 0.35, y: box.y + box.height * 0.4 },
    { x: box.x + box.width * 0.65, y: box.y + box.height * 0.6 },
  ]
  await page.getByTestId('graph-tool-add').click()
  for (const [i, spot] of spots.entries()) {
    await page.mouse.click(spot.x, spot.y)
    await answerPrompt(page, `Step ${i + 1}`)
  }
  await waitCounts(page, 2, 0)
  await settled(page)
  if (process.env.GRAPH_DEBUG) {
    await page.waitForTimeout(600)
    const f = JSON.parse(fs.readFileSync(path.join(h.tmp, 'graph-vault', 'graphs', 'Plan.graph'), 'utf8'))
    for (const n of f.nodes) console.log(n, await nodePoint(page, n.id))
    console.log(spots)
  }
  await page.getByTestId('graph-tool-link').click()
  // The canvas finds what lies under the pointer from a picture it repaints
  // at most every 800 ms; a click it took for empty space (which drops a
  // half-made link) is simply made again, from the first node.
  const hint = page.locator('.graph-hint')
  await eventually(async () => {
    const second = (await hint.textContent())?.includes('再点击另一个节点')
    const spot = spots[second ? 1 : 0]
    await page.mouse.click(spot.x, spot.y)
    await page.waitForTimeout(300)
    return (await counts(page)) === '2 个节点 · 1 条连线'
  }, 'the link tool did not add the edge')

  // Saved 400 ms after the last change.
  const file = path.join(h.tmp, 'graph-vault', 'graphs', 'Plan.graph')
  let saved = null
  await eventually(() => {
    try {
      saved = JSON.parse(fs.readFileSync(file, 'utf8'))
    } catch {
      return false
    }
    return saved.nodes.length === 2 && saved.edges.length === 1
  }, `the graph file holds ${JSON.stringify(saved)}`)
  assert(saved.version === 1 && saved.mode === 'manual', 'the file lacks its version and mode')
  assert(saved.nodes.map((n) => n.label).join() === 'Step 1,Step 2', `labels ${saved.nodes.map((n) => n.label)}`)
  assert(saved.nodes.every((n) => Number.isFinite(n.x) && Number.isFinite(n.y)), 'positions missing')
  assert(fs.readFileSync(file, 'utf8').startsWith('{\n  "version": 1,'), 'not two-space JSON')

  await page.reload()
  await pageReady(page)
  await showGraph(page)
  await page.locator('[data-testid="graph-file"][data-path="graphs/Plan.graph"]').click()
  await waitCounts(page, 2, 1)
  assert(!(await page.getByTestId('graph-edit').isChecked()), 'editing is on in a graph that has nodes')
  await settled(page)
  await h.screenshot(page, 'graph-file.png')
  // Opening the graph wrote nothing back; both nodes are drawn.
  assert(fs.readFileSync(file, 'utf8') === JSON.stringify(saved, null, 2), 'opening the graph changed its file')
  for (const n of saved.nodes) await nodePoint(page, n.id)

  // A file that is not a graph opens empty with the message.
  fs.writeFileSync(path.join(h.tmp, 'graph-vault', 'graphs', 'Broken.graph'), '{"nodes":[]}')
  await page.getByTestId('graph-auto').click()
  await page.locator('[data-testid="graph-file"][data-path="graphs/Broken.graph"]').click()
  await page.getByTestId('graph-message').waitFor()
  await waitCounts(page, 0, 0)
  await page.getByTestId('ribbon-notes').click()
}
