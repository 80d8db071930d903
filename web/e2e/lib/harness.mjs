// The pieces every end-to-end scenario shares: one temporary folder (the
// server's HOME and XDG folders, the browser profile, the vaults), the
// `ondrix serve` process (restartable), and the browser context.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

/** Tells startServer to open the bundled sample vault. */
export const SAMPLE = Symbol('sample vault')

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const BIN = path.resolve(WEB_DIR, process.env.ONDRIX_BIN || '../build/src/ondrix')
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium'
export const STEP_TIMEOUT_MS = 15_000
const BANNER = /^Ondrix is serving (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)\s*$/

export class Harness {
  /** `keepArtifacts`: add to the screenshots of an earlier runner of the same run. */
  constructor({ keepArtifacts = false } = {}) {
    this.tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'ondrix-e2e-')))
    this.artifacts = path.join(WEB_DIR, 'e2e-artifacts')
    // Fresh screenshots each run; a failure's screenshot must not linger.
    if (!keepArtifacts) fs.rmSync(this.artifacts, { recursive: true, force: true })
    fs.mkdirSync(this.artifacts, { recursive: true })
    this.server = null
    this.serverLog = ''
    this.context = null
    this.urls = null
    this.env = this.childEnv()
  }

  childEnv() {
    const env = { ...process.env }
    for (const [name, sub] of [
      ['HOME', 'home'],
      ['XDG_CONFIG_HOME', 'config'],
      ['XDG_DATA_HOME', 'data'],
      ['XDG_CACHE_HOME', 'cache'],
    ]) {
      env[name] = path.join(this.tmp, sub)
      fs.mkdirSync(env[name], { recursive: true })
    }
    return env
  }

  /** The settings file the back end writes. */
  settingsFile() {
    return path.join(this.env.XDG_CONFIG_HOME, 'com.ondrix.app', 'settings.json')
  }

  readSettings() {
    try {
      return JSON.parse(fs.readFileSync(this.settingsFile(), 'utf8'))
    } catch {
      return {}
    }
  }

  /**
   * Starts `ondrix serve` on `dir`, on the bundled sample vault when `dir` is
   * SAMPLE, or with no vault (the page reopens the last one or shows the
   * picker) when it is null; resolves with its URLs.
   */
  startServer(dir = null) {
    if (!fs.existsSync(BIN)) throw new Error(`no back-end binary at ${BIN} (set ONDRIX_BIN)`)
    const args = ['serve', '--port', '0', '--no-open']
    if (dir === SAMPLE) args.push('--sample')
    else if (dir) args.push(dir)
    const server = spawn(BIN, args, { cwd: this.tmp, env: this.env, stdio: ['ignore', 'pipe', 'pipe'] })
    this.server = server
    server.stderr.setEncoding('utf8')
    server.stderr.on('data', (chunk) => {
      this.serverLog = (this.serverLog + chunk).slice(-8000)
    })
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the server printed no address line in time')), STEP_TIMEOUT_MS)
      const lines = readline.createInterface({ input: server.stdout })
      lines.once('line', (line) => {
        clearTimeout(timer)
        const match = BANNER.exec(line)
        if (!match) return reject(new Error(`unexpected first line from the server: ${JSON.stringify(line)}`))
        this.urls = { token: match[1], base: new URL('/', match[1]).href }
        resolve(this.urls)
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

  stopServer() {
    const server = this.server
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

  async restartServer(dir = null) {
    await this.stopServer()
    return this.startServer(dir)
  }

  killServerNow() {
    const server = this.server
    if (server && server.exitCode === null && server.signalCode === null) server.kill('SIGKILL')
  }

  async launchBrowser() {
    this.context = await chromium.launchPersistentContext(path.join(this.tmp, 'profile'), {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 1280, height: 800 },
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
    this.context.setDefaultTimeout(STEP_TIMEOUT_MS)
    this.context.setDefaultNavigationTimeout(STEP_TIMEOUT_MS)
  }

  /** The one page most scenarios drive. */
  async page() {
    if (!this.mainPage || this.mainPage.isClosed()) {
      this.mainPage = this.context.pages()[0] ?? (await this.context.newPage())
      this.errors = watchErrors(this.mainPage)
    }
    return this.mainPage
  }

  screenshot(page, name) {
    return page.screenshot({ path: path.join(this.artifacts, name) })
  }

  /**
   * Screenshots of what the page shows in both themes, `${name}-dark.png` and
   * `${name}-light.png`, each taken once the theme's transition has settled;
   * the theme is left as it was.
   */
  async bothThemes(page, name) {
    await page.emulateMedia({ reducedMotion: 'reduce' })
    for (let i = 0; i < 2; i++) {
      const theme = await page.evaluate(() => document.documentElement.dataset.theme)
      await page.waitForTimeout(300)
      await this.screenshot(page, `${name}-${theme}.png`)
      await page.getByTestId('theme-toggle').click()
      await page.waitForFunction((t) => document.documentElement.dataset.theme !== t, theme)
    }
    await page.emulateMedia({ reducedMotion: null })
  }
}

/** Collects uncaught page errors and console errors of a page. */
export function watchErrors(page) {
  const errors = []
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    // A failed request is logged by the browser; the page reports those itself.
    if (message.type() === 'error' && !/^Failed to load resource/.test(message.text()))
      errors.push(`console error: ${message.text()}`)
  })
  return errors
}

export function assert(condition, message) {
  if (!condition) throw new Error(message)
}

/** Waits until the page has finished its start-up (settings read, last vault tried). */
export function pageReady(page) {
  return page.locator('.app[data-ready="true"]').waitFor()
}

/** Waits until `fn` (polled in Node) returns true. */
export async function eventually(fn, message, timeout = STEP_TIMEOUT_MS) {
  const end = Date.now() + timeout
  for (;;) {
    if (await fn()) return
    if (Date.now() > end) throw new Error(message)
    await new Promise((r) => setTimeout(r, 50))
  }
}

export function explorerRow(page, relPath) {
  return page.locator(`[data-testid="explorer-row"][data-path="${relPath}"]`)
}

export function vaultItem(page, vaultPath) {
  return page.locator(`[data-testid="vault-item"][data-path="${vaultPath}"]`)
}

/** Answers the page's text prompt. */
export async function answerPrompt(page, text) {
  await page.getByTestId('prompt-input').fill(text)
  await page.getByTestId('prompt-ok').click()
  await page.getByTestId('prompt-dialog').waitFor({ state: 'detached' })
}

/** Opens the explorer's context menu on a row (or on the empty space) and clicks an entry. */
export async function contextMenu(page, relPath, entry) {
  const target = relPath === null ? page.locator('.tree-fill') : explorerRow(page, relPath)
  await target.click({ button: 'right' })
  await page.getByTestId(entry).click()
}
