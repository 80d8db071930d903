// The canvas editor on a vault of its own: a board written by another tool of
// the open format keeps every field when a card is added, and a new board gets
// a text card and a note card joined by a connector that survive a reload.
import fs from 'node:fs'
import path from 'node:path'
import { assert, contextMenu, eventually, explorerRow, pageReady } from '../lib/harness.mjs'

const FOREIGN = {
  nodes: [
    { id: 'g1', type: 'group', x: -40, y: -60, width: 940, height: 560, label: 'Sprint board', color: '4', background: 'bg.png' },
    { id: 't1', type: 'text', x: 0, y: 0, width: 260, height: 120, text: '# Plan\n\n**ship** it', color: '#e2b203' },
    { id: 'l1', type: 'link', x: 360, y: 0, width: 280, height: 100, url: 'https://example.org/spec' },
    { id: 'f1', type: 'file', x: 0, y: 220, width: 380, height: 240, file: 'notes/alpha.md', subpath: '#Goals' },
    { id: 'x1', type: 'sticker', x: 700, y: 240, width: 160, height: 120, text: 'unknown kind', plugin: { v: 2 } },
  ],
  edges: [
    { id: 'e1', fromNode: 't1', fromSide: 'right', fromEnd: 'arrow', toNode: 'l1', toSide: 'left', toEnd: 'none', color: '2', label: 'see also' },
    { id: 'e2', fromNode: 't1', toNode: 'f1', weight: 3 },
  ],
  metadata: { app: 'elsewhere', formatVersion: '1.0' },
}

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'))
  } catch {
    return null
  }
}

function card(page, id) {
  return page.locator(`[data-node-id="${id}"]`)
}

async function centreOf(locator) {
  const box = await locator.boundingBox()
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 }
}

async function openVault(h, name) {
  const vault = path.join(h.tmp, 'vaults', name)
  fs.mkdirSync(path.join(vault, 'notes'), { recursive: true })
  fs.writeFileSync(path.join(vault, 'notes', 'alpha.md'), '# Alpha\n\n## Goals\n\nThe **alpha** note.\n')
  fs.writeFileSync(path.join(vault, 'board.canvas'), JSON.stringify(FOREIGN, null, '\t'))
  const page = await h.page()
  await h.restartServer(vault)
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  return { vault, page }
}

export async function foreignBoardKeepsEverything(h) {
  const { vault, page } = await openVault(h, 'canvas-foreign')
  await explorerRow(page, 'board.canvas').click()
  await page.getByTestId('canvas-view').waitFor()
  for (const id of ['g1', 't1', 'l1', 'f1', 'x1']) await card(page, id).waitFor()
  await card(page, 'l1').getByText('https://example.org/spec').first().waitFor()
  await card(page, 'f1').getByTestId('canvas-note').getByText('The alpha note.').waitFor()
  assert((await page.getByTestId('canvas-edge').count()) === 2, 'both connectors are drawn')
  await page.locator('.cv-edge-label', { hasText: 'see also' }).waitFor()

  await page.getByTestId('canvas-add-text').click()
  await page.getByTestId('canvas-text').fill('Added here')
  const file = path.join(vault, 'board.canvas')
  await eventually(() => (readJson(file)?.nodes?.length ?? 0) === 6, 'the added card was not saved')
  await eventually(() => readJson(file).nodes[5].text === 'Added here', 'the card text was not saved')
  const saved = readJson(file)
  const added = saved.nodes[5]
  assert(
    JSON.stringify(Object.keys(added)) === JSON.stringify(['id', 'type', 'x', 'y', 'width', 'height', 'text']),
    `the new card holds other fields: ${JSON.stringify(added)}`,
  )
  assert(added.type === 'text' && added.width === 360 && added.height === 200, `new card ${JSON.stringify(added)}`)
  const expected = { ...FOREIGN, nodes: [...FOREIGN.nodes, added] }
  assert(JSON.stringify(saved) === JSON.stringify(expected), `the board lost fields:\n${JSON.stringify(saved)}`)

  await page.getByTestId('canvas-fit').click()
  await h.bothThemes(page, 'canvas')
}

export async function newBoardWithConnectedCards(h) {
  const { vault, page } = await openVault(h, 'canvas-new')
  await contextMenu(page, null, 'menu-new-canvas')
  await page.getByTestId('canvas-view').waitFor()
  const rel = await page.getByTestId('canvas-view').getAttribute('data-path')
  assert(rel && rel.endsWith('.canvas'), `the new canvas path: ${rel}`)
  const file = path.join(vault, rel)

  await page.getByTestId('canvas-add-text').click()
  await page.getByTestId('canvas-text').fill('Start here')
  // The note card goes to the same spot: move the text card out of the way first.
  const text = page.locator('[data-testid="canvas-card"][data-type="text"]')
  const from = await centreOf(text)
  await page.mouse.click(from.x, from.y - 200)
  const grip = await text.boundingBox()
  await page.mouse.move(grip.x + 20, grip.y + 20)
  await page.mouse.down()
  await page.mouse.move(grip.x - 180, grip.y + 20, { steps: 5 })
  await page.mouse.up()

  await page.getByTestId('canvas-add-note').click()
  await page.getByTestId('canvas-note-query').fill('ALPHA')
  await page.locator('[data-testid="canvas-note-choice"][data-path="notes/alpha.md"]').click()
  const note = page.locator('[data-testid="canvas-card"][data-type="file"]')
  await note.getByTestId('canvas-note').getByText('The alpha note.').waitFor()
  const noteBox = await note.boundingBox()
  // Keep the note card clear of the text card.
  await page.mouse.move(noteBox.x + noteBox.width / 2, noteBox.y + 60)
  await page.mouse.down()
  await page.mouse.move(noteBox.x + noteBox.width / 2 + 260, noteBox.y + 60, { steps: 5 })
  await page.mouse.up()

  // Drag from the text card's right handle onto the note card.
  await text.hover()
  const handle = await centreOf(text.locator('.cv-handle-right'))
  const target = await note.boundingBox()
  await page.mouse.move(handle.x, handle.y)
  await page.mouse.down()
  await page.mouse.move(handle.x + 30, handle.y, { steps: 3 })
  await page.mouse.move(target.x + 10, target.y + target.height / 2, { steps: 5 })
  await page.mouse.up()
  await page.getByTestId('canvas-edge').waitFor()
  await eventually(() => (readJson(file)?.edges?.length ?? 0) === 1, 'the connector was not saved')
  const board = readJson(file)
  const edge = board.edges[0]
  const textId = board.nodes.find((n) => n.type === 'text').id
  const noteId = board.nodes.find((n) => n.type === 'file').id
  assert(edge.fromNode === textId && edge.toNode === noteId, `edge ${JSON.stringify(edge)}`)
  assert(edge.fromSide === 'right' && edge.toSide === 'left', `edge sides ${JSON.stringify(edge)}`)
  assert(board.nodes.find((n) => n.id === textId).text === 'Start here', 'the text card text was not saved')

  // A connector released over empty space is dropped.
  const handle2 = await centreOf(text.locator('.cv-handle-top'))
  await text.hover()
  await page.mouse.move(handle2.x, handle2.y)
  await page.mouse.down()
  await page.mouse.move(handle2.x, handle2.y - 120, { steps: 5 })
  await page.mouse.up()
  await page.waitForTimeout(600)
  assert(readJson(file).edges.length === 1, 'a connector to nowhere was saved')

  await page.reload()
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  await explorerRow(page, rel).click()
  await card(page, textId).getByText('Start here').waitFor()
  await card(page, noteId).getByText('The alpha note.').waitFor()
  await page.locator(`[data-testid="canvas-edge"][data-edge-id="${edge.id}"]`).waitFor()
  await h.screenshot(page, 'canvas-connected.png')
}
