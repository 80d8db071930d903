// End-to-end checks of the page against the real back end in serve mode, in a
// real (headless) Chromium. Scenarios live in ./scenarios and run in order,
// sharing one server (restarted where a scenario needs it), one browser and
// one temporary folder. Closes with "N passed, M failed"; exits non-zero on
// failure. Screenshots go to web/e2e-artifacts/.
//
//   ONDRIX_BIN        the back-end binary (default ../build/src/ondrix from web/)
//   CHROMIUM_PATH     the browser (default /usr/bin/chromium)
//   ONDRIX_E2E_KEEP=1 keep the temporary folder after a passing run
//   ONLY=a|b          run only the checks whose name contains one of the texts
import fs from 'node:fs'
import { Harness } from './lib/harness.mjs'
import { agentScenario } from './scenarios/agent.mjs'
import { contextMenuOps, externalChanges, rejectionShownInPlace } from './scenarios/files.mjs'
import { calendarJournal } from './scenarios/calendar.mjs'
import { foreignBoardKeepsEverything, newBoardWithConnectedCards } from './scenarios/canvas.mjs'
import { devtoolsPanels } from './scenarios/devtools.mjs'
import { docsPanel } from './scenarios/docs.mjs'
import { graphFileRoundTrip, vaultGraphOpensNotes } from './scenarios/graph.mjs'
import { codeLinkOpensTheFile, headingEditOffersLinkUpdate, renameKeepsLinks } from './scenarios/links.mjs'
import { mcpSync } from './scenarios/mcp.mjs'
import { deletedLastVaultIsCleared, restartReopens, servedFolderIsTaken } from './scenarios/restart.mjs'
import { searchByContent } from './scenarios/search.mjs'
import { switchLanguage } from './scenarios/settings.mjs'
import { twoTabs } from './scenarios/streams.mjs'
import { firstStartShowsPicker, pickerAndCreate, sampleWorkspace } from './scenarios/vaults.mjs'

// A real Maven run alone can take half a minute on a busy machine.
const OVERALL_TIMEOUT_MS = 600_000

const CHECKS = [
  ['the first start shows the vault picker', firstStartShowsPicker],
  ['the sample vault opens in the workspace with its structure', sampleWorkspace],
  ['the picker creates a vault through the folder browser', pickerAndCreate],
  ['context menu: new, rename, duplicate, delete, batch delete', contextMenuOps],
  ['a file written on disk reaches the explorer and the tags', externalChanges],
  ['a rejected command shows its message in the dialog that asked', rejectionShownInPlace],
  ['the search palette finds a note by content and opens it', searchByContent],
  ['switching the language changes the texts', switchLanguage],
  ['an MCP server is configured, tested, made active and synced', mcpSync],
  ['a restart reopens the last vault', restartReopens],
  ['a vault the server opened is taken, not opened again', servedFolderIsTaken],
  ['a deleted last vault is cleared', deletedLastVaultIsCleared],
  ['two tabs each open an event stream', twoTabs],
  ['the docs panel groups, hides, moves and writes the rules file', docsPanel],
  // These work in the vault the docs scenario leaves open.
  ['a rename asks, then rewrites the links of three notes on disk', renameKeepsLinks],
  ['a code link in the preview opens the file at the symbol', codeLinkOpensTheFile],
  ['editing a heading offers to update the links that named it', headingEditOffersLinkUpdate],
  ['the vault graph counts links and a click on a node opens its note', vaultGraphOpensNotes],
  ['a graph file gets two nodes and an edge and shows them after a reload', graphFileRoundTrip],
  ['a board from another tool keeps every field when a card is added', foreignBoardKeepsEverything],
  ['a new board with a text card and a note card joined by a connector survives a reload', newBoardWithConnectedCards],
  ['a day in the calendar gets a generated work journal', calendarJournal],
  ['git panel diff, Maven module trees and a package built from a tag', devtoolsPanels],
  ['the agent reads, runs after consent, is refused, stops and edits', agentScenario],
]

const WANTED = (process.env.ONLY ?? '').split('|')
const SELECTED = CHECKS.filter(([name]) => WANTED.some((part) => name.includes(part)))
const h = new Harness()
const results = []
let finished = false

function log(line) {
  process.stdout.write(`${line}\n`)
}
h.log = log

async function check(name, body) {
  try {
    await body(h)
    const errors = h.errors ?? []
    if (errors.length) throw new Error(`errors in the page:\n${errors.splice(0).join('\n')}`)
    results.push({ name, ok: true })
    log(`ok   ${name}`)
  } catch (error) {
    results.push({ name, ok: false })
    log(`FAIL ${name}\n     ${String(error?.stack || error).split('\n').join('\n     ')}`)
    if (h.mainPage && !h.mainPage.isClosed())
      await h.screenshot(h.mainPage, `failed-${results.length}.png`).catch(() => {})
  }
}

async function main() {
  let ready = false
  try {
    await h.startServer()
    await h.launchBrowser()
    ready = true
  } catch (error) {
    log(`setup failed: ${error?.message || error}`)
  }
  for (const [name, body] of SELECTED) {
    if (!ready) {
      results.push({ name, ok: false })
      log(`FAIL ${name} (not run: setup failed)`)
      continue
    }
    await check(name, body)
  }
}

function bounded(promise, ms) {
  let timer
  return Promise.race([
    Promise.resolve(promise).catch(() => {}),
    new Promise((resolve) => (timer = setTimeout(resolve, ms))),
  ]).finally(() => clearTimeout(timer))
}

async function finish(reason) {
  if (finished) return
  finished = true
  if (reason) log(reason)
  await bounded(h.context?.close(), 10_000)
  await h.stopServer()
  const passed = results.filter((r) => r.ok).length
  const failed = Math.max(results.length, SELECTED.length) - passed
  if (failed > 0 && h.serverLog.trim()) log(`--- server stderr (last lines) ---\n${h.serverLog.trim()}\n---`)
  if (failed === 0 && !process.env.ONDRIX_E2E_KEEP) fs.rmSync(h.tmp, { recursive: true, force: true })
  else log(`kept ${h.tmp}`)
  log(`screenshots in ${h.artifacts}`)
  log(`${passed} passed, ${failed} failed`)
  process.exit(failed === 0 ? 0 : 1)
}

// Last resort: never leave the server behind, whatever happens.
process.on('exit', () => h.killServerNow())
const deadline = setTimeout(() => finish(`timed out after ${OVERALL_TIMEOUT_MS / 1000} s`), OVERALL_TIMEOUT_MS)
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => finish(`stopped by ${signal}`))
process.on('unhandledRejection', (error) => log(`unhandled rejection: ${error?.stack || error}`))

main()
  .catch((error) => log(`unexpected: ${error?.stack || error}`))
  .finally(() => {
    clearTimeout(deadline)
    return finish()
  })
