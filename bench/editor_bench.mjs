// Editor benchmarks in Chromium (run on demand: node bench/editor_bench.mjs):
// preview render of a 5 000-line note with 500 wiki links and 50 embeds
// (target ≤ 150 ms), and keystroke-to-paint latency in a 1 MB note (target
// ≤ 16 ms at the 95th percentile).
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const WEB = path.join(ROOT, 'web')
const requireWeb = createRequire(path.join(WEB, 'package.json'))
const { build } = await import(requireWeb.resolve('vite'))
const { chromium } = (await import(requireWeb.resolve('playwright-core'))).default

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ondrix-editor-bench-'))
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))]

try {
  await build({
    root: WEB,
    logLevel: 'warn',
    configFile: false,
    // The entry lives outside web/, so its own bare imports resolve there.
    resolve: { alias: [{ find: /^@codemirror\/(state|view|language)$/, replacement: path.join(WEB, 'node_modules/@codemirror/$1') }] },
    build: {
      outDir: path.join(tmp, 'dist'),
      lib: { entry: path.join(ROOT, 'bench/editor_page/entry.ts'), formats: ['es'], fileName: 'bench' },
      minify: true,
      emptyOutDir: true,
    },
  })
  fs.writeFileSync(
    path.join(tmp, 'dist', 'index.html'),
    '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,">' +
      '<div id="editor" style="height:700px;width:900px"></div><div id="out"></div>' +
      '<script type="module" src="./bench.js"></script>',
  )
  const context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--allow-file-access-from-files'],
  })
  const page = context.pages()[0] ?? (await context.newPage())
  await page.goto('file://' + path.join(tmp, 'dist', 'index.html'))
  await page.waitForFunction(() => typeof window.benchRender === 'function')

  const render = await page.evaluate(() => window.benchRender(8))
  const warm = render.times.slice(2)
  const median = pct(warm, 50)
  if (process.env.BENCH_DETAIL) console.log(render.parts.map((p) => p.map((x) => x.toFixed(1)).join('/')).join('  '))
  console.log(`preview render: ${render.links} wiki links, ${render.embeds} embeds; median ${median.toFixed(1)} ms, max ${Math.max(...warm).toFixed(1)} ms (target 150 ms, ratio ${(median / 150).toFixed(2)})`)

  // Typing into the 1 MB note, then into plain CodeMirror on the same text
  // (the floor of this browser's layout and paint, beside which ours is judged).
  async function typing(bare) {
    await page.reload()
    await page.waitForFunction(() => typeof window.setupTyping === 'function')
    await page.evaluate(([report, b]) => window.setupTyping(1024 * 1024, report, b), [!process.env.BENCH_NO_REPORT, bare])
    await page.evaluate(() => {
      window.keyTimes = []
      document.addEventListener('keydown', () => {
        const t0 = performance.now()
        requestAnimationFrame(() => setTimeout(() => window.keyTimes.push(performance.now() - t0), 0))
      }, true)
    })
    // BENCH_PROFILE=1 prints where the typing time goes (self time by function).
    const cdp = process.env.BENCH_PROFILE && !bare ? await context.newCDPSession(page) : null
    if (cdp) {
      await cdp.send('Profiler.enable')
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
      await cdp.send('Profiler.start')
    }
    for (let i = 0; i < 200; i++) await page.keyboard.type(i % 20 === 19 ? '\n' : 'x', { delay: 20 })
    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop')
      const self = new Map()
      const dt = profile.timeDeltas
      const byId = new Map(profile.nodes.map((n) => [n.id, n]))
      profile.samples.forEach((id, i) => {
        const f = byId.get(id).callFrame
        const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`
        self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000)
      })
      for (const [k, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${k}`)
    }
    await page.waitForTimeout(200)
    return page.evaluate(() => window.keyTimes)
  }
  const keys = await typing(false)
  const floor = await typing(true)
  const p95 = pct(keys, 95)
  console.log(`keystroke to paint in a 1 MB note: ${keys.length} keys, median ${pct(keys, 50).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (target 16 ms, ratio ${(p95 / 16).toFixed(2)})`)
  console.log(`  plain CodeMirror on the same text: median ${pct(floor, 50).toFixed(1)} ms, p95 ${pct(floor, 95).toFixed(1)} ms (ours / plain at p95: ${(p95 / pct(floor, 95)).toFixed(2)})`)
  await context.close()
} finally {
  fs.rmSync(tmp, { recursive: true, force: true })
}
