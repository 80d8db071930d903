// End-to-end check of the page against the real back end in serve mode, in a
// real (headless) Chromium. Everything lives in one temporary folder: the
// server's HOME and XDG folders, the browser profile, the vaults and the
// screenshots. Closes with "N passed, M failed"; exits non-zero on failure.
//
//   ONDRIX_BIN        the back-end binary (default ../build/src/ondrix from web/)
//   CHROMIUM_PATH     the browser (default /usr/bin/chromium)
//   ONDRIX_E2E_KEEP=1 keep the temporary folder after a passing run
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const BIN = path.resolve(WEB_DIR, process.env.ONDRIX_BIN || '../build/src/ondrix')
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium'
const OVERALL_TIMEOUT_MS = 90_000
const STEP_TIMEOUT_MS = 15_000
const BANNER = /^Ondrix is serving (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)\s*$/

const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'ondrix-e2e-')))
const results = []
let server = null
let serverLog = ''
let context = null
let finished = false

/** Waits for `promise`, but at most `ms`. */
function bounded(promise, ms) {
  let timer
  return Promise.race([
    Promise.resolve(promise).catch(() => {}),
    new Promise((resolve) => (timer = setTimeout(resolve, ms))),
  ]).finally(() => clearTimeout(timer))
}

function log(line) {
  process.stdout.write(`${line}\n`)
}

// ---- the server -----------------------------------------------------------

function childEnv() {
  const env = { ...process.env }
  for (const [name, sub] of [
    ['HOME', 'home'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache'],
  ]) {
    env[name] = path.join(tmp, sub)
    fs.mkdirSync(env[name], { recursive: true })
  }
  return env
}

function startServer() {
  if (!fs.existsSync(BIN)) throw new Error(`no back-end binary at ${BIN} (set ONDRIX_BIN)`)
  server = spawn(BIN, ['serve', '--port', '0', '--no-open'], {
    cwd: tmp,
    env: childEnv(),
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  server.stderr.setEncoding('utf8')
  server.stderr.on('data', (chunk) => {
    serverLog = (serverLog + chunk).slice(-8000)
  })
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error('the server printed no address line in time')),
      STEP_TIMEOUT_MS,
    )
    const lines = readline.createInterface({ input: server.stdout })
    lines.once('line', (line) => {
      clearTimeout(timer)
      const match = BANNER.exec(line)
      if (match) resolve(match[1])
      else reject(new Error(`unexpected first line from the server: ${JSON.stringify(line)}`))
      // Keep draining stdout so the server never blocks on a full pipe.
      lines.on('line', () => {})
    })
    server.once('error', (error) => {
      clearTimeout(timer)
      reject(error)
    })
    server.once('exit', (code, signal) => {
      clearTimeout(timer)
      reject(new Error(`the server exited early (code ${code}, signal ${signal})`))
    })
  })
}

function stopServer() {
  if (!server || server.exitCode !== null || server.signalCode !== null) return Promise.resolve()
  return new Promise((resolve) => {
    const hard = setTimeout(() => server.kill('SIGKILL'), 5000)
    server.once('exit', () => {
      clearTimeout(hard)
      resolve()
    })
    server.kill('SIGTERM')
  })
}

// Last resort: never leave the server behind, whatever happens.
process.on('exit', () => {
  if (server && server.exitCode === null && server.signalCode === null) server.kill('SIGKILL')
})

// ---- helpers ----------------------------------------------------------------

async function check(name, body) {
  try {
    await body()
    results.push({ name, ok: true })
    log(`ok   ${name}`)
  } catch (error) {
    results.push({ name, ok: false })
    log(`FAIL ${name}\n     ${String(error?.stack || error).split('\n').join('\n     ')}`)
  }
}

function assert(condition, message) {
  if (!condition) throw new Error(message)
}

/** Collects uncaught page errors and console errors of a page. */
function watchErrors(page) {
  const errors = []
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    // A failed request is logged by the browser; the page reports those itself.
    if (message.type() === 'error' && !/^Failed to load resource/.test(message.text()))
      errors.push(`console error: ${message.text()}`)
  })
  return errors
}

/** Waits until the element's trimmed text equals `expected`. */
async function waitForText(page, testId, expected) {
  try {
    await page.waitForFunction(
      ([id, text]) => document.querySelector(`[data-testid="${id}"]`)?.textContent?.trim() === text,
      [testId, expected],
      { timeout: STEP_TIMEOUT_MS },
    )
  } catch {
    const actual = await page.getByTestId(testId).first().textContent().catch(() => null)
    throw new Error(`${testId}: expected ${JSON.stringify(expected)}, found ${JSON.stringify(actual)}`)
  }
}

/** Waits until the page has finished its start-up (settings read, last vault tried). */
function pageReady(page) {
  return page.locator('.app[data-ready="true"]').waitFor()
}

function vaultItem(page, vaultPath) {
  return page.locator(`[data-testid="vault-item"][data-path="${vaultPath}"]`)
}

function isEventStream(response) {
  return new URL(response.url()).pathname === '/events'
}

// ---- the checks ---------------------------------------------------------------

async function vaultFlow(tokenUrl) {
  const page = context.pages()[0] ?? (await context.newPage())
  const errors = watchErrors(page)
  const vaultsDir = path.join(tmp, 'vaults')
  fs.mkdirSync(vaultsDir, { recursive: true })
  const vaultPath = path.join(vaultsDir, 'first-vault')

  // The token URL sets the session cookie and redirects to the page.
  await page.goto(tokenUrl)
  assert(new URL(page.url()).search === '', `still on the token URL: ${page.url()}`)
  await pageReady(page)
  // The server starts with a vault open (the bundled sample unless told
  // otherwise), which the page reopens as the last vault: close it first.
  if (await page.getByTestId('workspace').count()) {
    assert((await page.getByTestId('workspace-root').textContent())?.trim(), 'the workspace shows no root')
    await page.getByTestId('workspace-close').click()
  }
  await page.getByTestId('vault-path-input').waitFor()

  // Create a vault from a typed path: the workspace shows it.
  await page.getByTestId('vault-path-input').fill(vaultPath)
  await page.getByTestId('vault-create').click()
  await waitForText(page, 'workspace-root', vaultPath)
  const count = await page.getByTestId('workspace-note-count').getAttribute('data-count')
  assert(/^\d+$/.test(count ?? ''), `note count is not a number: ${count}`)
  await page.screenshot({ path: path.join(tmp, 'workspace.png') })

  // A reload reopens it: the back end recorded it as the last vault.
  await page.reload()
  await pageReady(page)
  await waitForText(page, 'workspace-root', vaultPath)

  // Close it: back to the picker, which lists it.
  await page.getByTestId('workspace-close').click()
  await page.getByTestId('vault-path-input').waitFor()
  await vaultItem(page, vaultPath).waitFor()
  await page.screenshot({ path: path.join(tmp, 'picker.png') })

  // Forget it: gone from the list.
  await vaultItem(page, vaultPath).getByTestId('vault-forget').click()
  await vaultItem(page, vaultPath).waitFor({ state: 'detached' })

  // A path that cannot be opened shows the back end's message.
  await page.getByTestId('vault-path-input').fill(path.join(tmp, 'no-such-folder'))
  await page.getByTestId('vault-open').click()
  await page.getByTestId('vault-error').waitFor()
  const message = (await page.getByTestId('vault-error').textContent())?.trim()
  assert(message, 'the error line is empty')
  assert(await page.getByTestId('vault-path-input').isVisible(), 'the picker went away')

  assert(errors.length === 0, `errors in the page:\n${errors.join('\n')}`)
}

async function twoTabs(baseUrl) {
  const pages = [await context.newPage(), await context.newPage()]
  const errors = pages.map(watchErrors)
  const streams = pages.map((page) =>
    page.waitForResponse(isEventStream, { timeout: STEP_TIMEOUT_MS }),
  )
  // Awaited below; until then a rejection must not count as unhandled.
  for (const stream of streams) stream.catch(() => {})
  await Promise.all(pages.map((page) => page.goto(baseUrl)))
  for (const [i, stream] of streams.entries()) {
    const response = await stream
    assert(response.status() === 200, `tab ${i + 1}: /events answered ${response.status()}`)
    const type = (await response.allHeaders())['content-type'] ?? ''
    assert(type.startsWith('text/event-stream'), `tab ${i + 1}: /events has type ${type}`)
  }
  // Both pages finish starting with their streams open.
  await Promise.all(pages.map(pageReady))
  for (const [i, list] of errors.entries())
    assert(list.length === 0, `tab ${i + 1} reported errors:\n${list.join('\n')}`)
  await Promise.all(pages.map((page) => page.close()))
}

// ---- main ---------------------------------------------------------------------

const CHECKS = [
  ['create, reload, close, list and forget a vault', (urls) => vaultFlow(urls.token)],
  ['two tabs each open an event stream', (urls) => twoTabs(urls.base)],
]

async function main() {
  let urls = null
  try {
    const tokenUrl = await startServer()
    urls = { token: tokenUrl, base: new URL('/', tokenUrl).href }
    context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    })
    context.setDefaultTimeout(STEP_TIMEOUT_MS)
    context.setDefaultNavigationTimeout(STEP_TIMEOUT_MS)
  } catch (error) {
    log(`setup failed: ${error?.message || error}`)
  }

  for (const [name, body] of CHECKS) {
    if (!urls || !context) {
      results.push({ name, ok: false })
      log(`FAIL ${name} (not run: setup failed)`)
      continue
    }
    await check(name, () => body(urls))
  }
}

async function finish(reason) {
  if (finished) return
  finished = true
  if (reason) log(reason)
  await bounded(context?.close(), 10_000)
  await stopServer()
  const passed = results.filter((r) => r.ok).length
  const failed = Math.max(results.length, CHECKS.length) - passed
  if (failed > 0 && serverLog.trim()) log(`--- server stderr (last lines) ---\n${serverLog.trim()}\n---`)
  if (failed === 0 && !process.env.ONDRIX_E2E_KEEP) {
    fs.rmSync(tmp, { recursive: true, force: true })
  } else {
    const shots = ['workspace.png', 'picker.png'].filter((f) => fs.existsSync(path.join(tmp, f)))
    log(`kept ${tmp}${shots.length ? ` (screenshots: ${shots.join(', ')})` : ''}`)
  }
  log(`${passed} passed, ${failed} failed`)
  process.exit(failed === 0 ? 0 : 1)
}

const deadline = setTimeout(
  () => finish(`timed out after ${OVERALL_TIMEOUT_MS / 1000} s`),
  OVERALL_TIMEOUT_MS,
)
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => finish(`stopped by ${signal}`))
process.on('unhandledRejection', (error) => log(`unhandled rejection: ${error?.stack || error}`))

main()
  .catch((error) => log(`unexpected: ${error?.stack || error}`))
  .finally(() => {
    clearTimeout(deadline)
    return finish()
  })
