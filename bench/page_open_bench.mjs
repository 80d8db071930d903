// Page start on a large vault, in headless Chromium against `ondrix serve`:
// the time from the note list's answer (`get_all_notes`, which the page asks
// for when it takes the vault the server opened) to a usable file explorer
// and tag panel, and the page's JS heap after load. Run on demand (not in CI):
//
//   node bench/page_open_bench.mjs [N]          (N notes, default 100000)
//
//   ONDRIX_BIN    the back end with the page embedded (default build/src/ondrix)
//   VAULT_BENCH   the generator (default build/bench/vault_bench; `--generate DIR N`)
//   BENCH_DIR     where the generated vault is kept between runs (default /tmp/ondrix-page-bench)
// Targets: explorer and tag panel within 1.5 s of the answer; heap <= 150 MB.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { isolatedEnv, startServer as startServerOf } from './lib/serve.mjs'
import { launchBrowser } from './lib/browser.mjs'

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')

const N = Number(process.argv[2] || 100_000)
const BIN = path.resolve(ROOT, process.env.ONDRIX_BIN || 'build/src/ondrix')
const GENERATOR = path.resolve(ROOT, process.env.VAULT_BENCH || 'build/bench/vault_bench')
const BENCH_DIR = process.env.BENCH_DIR || '/tmp/ondrix-page-bench'
const TARGET_MS = 1500
const TARGET_HEAP_MB = 150

function vaultDir() {
  const dir = path.join(BENCH_DIR, `vault-${N}`)
  if (!fs.existsSync(path.join(dir, '.complete'))) {
    fs.rmSync(dir, { recursive: true, force: true })
    fs.mkdirSync(dir, { recursive: true })
    process.stdout.write(`generating ${N} notes in ${dir} …\n`)
    const r = spawnSync(GENERATOR, ['--generate', dir, String(N)], { stdio: 'inherit' })
    if (r.status !== 0) throw new Error(`the generator failed (${GENERATOR})`)
    fs.writeFileSync(path.join(dir, '.complete'), '')
  }
  return dir
}

const startServer = (args, env) => startServerOf(BIN, args, env)

async function main() {
  const dir = vaultDir()
  const tmp = fs.mkdtempSync(path.join(BENCH_DIR, 'run-'))
  const env = isolatedEnv(tmp)
  // The server opens the vault once at start (that fills the note cache); the
  // page then takes it and asks for the note list, which is measured here.
  const t0 = Date.now()
  const { server, url } = await startServer([dir], env)
  process.stdout.write(`server ready with ${N} notes in ${Date.now() - t0} ms\n`)
  const context = await launchBrowser(path.join(tmp, 'profile'))
  try {
    const page = context.pages()[0] ?? (await context.newPage())
    page.setDefaultTimeout(120_000)
    // Times taken inside the page: when the open's answer starts arriving
    // (the back end is done), when its JSON is read, and when the first
    // explorer row and the first tag row appear.
    await page.addInitScript(() => {
      const marks = {}
      window.__benchMarks = marks
      const fetch0 = window.fetch
      window.fetch = async (...args) => {
        const response = await fetch0(...args)
        if (!String(args[0]).endsWith('/ipc/get_all_notes')) return response
        marks.answer = performance.now()
        const json = response.json.bind(response)
        response.json = async () => {
          const value = await json()
          marks.notes = performance.now()
          return value
        }
        return response
      }
      // The listing and tags are asked for before the note list and may show
      // before its (large) answer starts arriving: negative times.
      new MutationObserver(() => {
        if (!marks.explorer && document.querySelector('[data-testid="explorer-row"]')) marks.explorer = performance.now()
        if (!marks.tags && document.querySelector('[data-testid="tag-row"]')) marks.tags = performance.now()
      }).observe(document, { subtree: true, childList: true })
    })
    let answerBytes = 0
    page.on('requestfinished', async (request) => {
      if (!request.url().endsWith('/ipc/get_all_notes')) return
      const sizes = await request.sizes().catch(() => null)
      answerBytes = sizes?.responseBodySize ?? 0
    })
    await page.goto(url)
    await page.locator('[data-testid="explorer-row"]').first().waitFor()
    await page.getByTestId('ribbon-tags').click()
    await page.locator('[data-testid="tag-row"]').first().waitFor()
    await page.waitForFunction(() => window.__benchMarks.notes)
    const marks = await page.evaluate(() => window.__benchMarks)
    const explorerMs = Math.round(marks.explorer - marks.answer)
    const tagsMs = Math.round(marks.tags - marks.answer)
    const notesMs = Math.round(marks.notes - marks.answer)
    const tagRows = await page.evaluate(() => document.querySelectorAll('[data-testid="tag-row"]').length)
    await page.getByTestId('ribbon-notes').click()
    await page.locator('[data-testid="explorer-row"]').first().waitFor()

    const cdp = await context.newCDPSession(page)
    await cdp.send('HeapProfiler.collectGarbage')
    const heap = await cdp.send('Runtime.getHeapUsage')
    const heapMb = heap.usedSize / 1024 / 1024

    process.stdout.write(
      [
        `note list answer: ${(answerBytes / 1024 / 1024).toFixed(1)} MB`,
        `explorer usable:   ${explorerMs} ms after the answer${explorerMs < 0 ? ' (before it)' : ''}`,
        `tag panel usable:  ${tagsMs} ms after the answer, ${tagRows} tag rows (target <= ${TARGET_MS} ms)`,
        `all notes read:    ${notesMs} ms after the answer (transfer and JSON parse of the note list)`,
        `JS heap after load: ${heapMb.toFixed(1)} MB (target <= ${TARGET_HEAP_MB} MB)`,
        `${Math.max(explorerMs, tagsMs) <= TARGET_MS ? 'PASS' : 'MISS'} time, ${heapMb <= TARGET_HEAP_MB ? 'PASS' : 'MISS'} heap`,
      ].join('\n') + '\n',
    )
  } finally {
    await context.close()
    server.kill('SIGTERM')
    fs.rmSync(tmp, { recursive: true, force: true })
  }
}

main().catch((error) => {
  process.stderr.write(`${error?.stack || error}\n`)
  process.exit(1)
})
