// Page start in headless Chromium against `ondrix serve`: from loading the
// address to a usable workspace (explorer rows shown, start-up finished) with
// the server started on a generated real-shape vault whose caches are warm,
// beside the same page loaded with no vault (the picker). Prints one table
// row per vault size. Run on demand (scripts/bench.sh):
//
//   node bench/page_start_bench.mjs [N...]      (default 10000 30000)
//
//   ONDRIX_BIN        the back end with the page embedded (default build/src/ondrix)
//   REAL_VAULT_BENCH  the generator (default build/bench/real_vault_bench; `--generate DIR N`)
//   BENCH_DIR         where generated vaults are kept between runs (default /tmp/ondrix-page-start-bench)
//   BENCH_ROUNDS      loads of each page per size; the median counts (default 3)
// Target: workspace <= 1.5 x the page without a vault.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { isolatedEnv, startServer as startServerOf } from './lib/serve.mjs'
import { launchBrowser } from './lib/browser.mjs'

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')

const SIZES = process.argv.slice(2).map(Number).filter(Boolean)
const BIN = path.resolve(ROOT, process.env.ONDRIX_BIN || 'build/src/ondrix')
const GENERATOR = path.resolve(ROOT, process.env.REAL_VAULT_BENCH || 'build/bench/real_vault_bench')
const BENCH_DIR = process.env.BENCH_DIR || '/tmp/ondrix-page-start-bench'
const TARGET = 1.5
const ROUNDS = Number(process.env.BENCH_ROUNDS) || 3

function vaultDir(n) {
  const dir = path.join(BENCH_DIR, `vault-${n}`)
  if (!fs.existsSync(path.join(BENCH_DIR, `vault-${n}.complete`))) {
    fs.rmSync(dir, { recursive: true, force: true })
    fs.mkdirSync(dir, { recursive: true })
    const r = spawnSync(GENERATOR, ['--generate', dir, String(n)], { stdio: 'inherit' })
    if (r.status !== 0) throw new Error(`the generator failed (${GENERATOR})`)
    fs.writeFileSync(path.join(BENCH_DIR, `vault-${n}.complete`), '')
  }
  return dir
}

const startServer = (args, env) => startServerOf(BIN, args, env)

function stop(server) {
  return new Promise((resolve) => {
    server.once('exit', resolve)
    server.kill('SIGTERM')
  })
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]

/**
 * Milliseconds from loading `url` in a fresh page until start-up has finished
 * and `selector` matches; checked on every frame, so the figure is not rounded
 * up to a polling step.
 */
async function timeLoad(context, url, selector) {
  const page = await context.newPage()
  page.setDefaultTimeout(120_000)
  try {
    const start = Date.now()
    await page.goto(url, { waitUntil: 'commit' })
    await page.waitForFunction(
      (sel) => document.querySelector('.app[data-ready="true"]') && document.querySelector(sel),
      selector,
      { polling: 'raf' },
    )
    return Date.now() - start
  } finally {
    await page.close()
  }
}

async function main() {
  const sizes = SIZES.length ? SIZES : [10000, 30000]
  fs.mkdirSync(BENCH_DIR, { recursive: true })
  const tmp = fs.mkdtempSync(path.join(BENCH_DIR, 'run-'))
  const context = await launchBrowser(path.join(tmp, 'profile'), ['--disable-quic'])
  try {
    for (const n of sizes) {
      const dir = vaultDir(n)
      const withVault = []
      const without = []
      for (let round = 0; round < ROUNDS; round++) {
        // A server that already opened the vault once before, so its caches are warm.
        const vaultEnv = isolatedEnv(path.join(tmp, `vault-${n}`))
        if (round === 0) await stop((await startServer([dir], vaultEnv)).server)
        let s = await startServer([dir], vaultEnv)
        withVault.push(
          await timeLoad(context, s.url, '[data-testid="explorer-row"]'),
        )
        await stop(s.server)
        s = await startServer([], isolatedEnv(path.join(tmp, `empty-${round}`)))
        without.push(await timeLoad(context, s.url, '[data-testid="vault-picker"]'))
        await stop(s.server)
      }
      const ours = median(withVault)
      const peer = median(without)
      const ratio = ours / peer
      const work = `page: usable workspace, ${n / 1000}k`
      process.stdout.write(
        `| ${work.padEnd(34)} | ${String(ours).padStart(9)} ms | ${'the page with no vault'.padEnd(40)} | ${String(peer).padStart(8)} ms | ${ratio.toFixed(2)}x | <= ${TARGET}x | ${ratio <= TARGET ? 'ok' : 'MISSED'} |\n`,
      )
    }
  } finally {
    await context.close()
    fs.rmSync(tmp, { recursive: true, force: true })
  }
}

main().catch((error) => {
  process.stderr.write(`${error?.stack || error}\n`)
  process.exit(1)
})
