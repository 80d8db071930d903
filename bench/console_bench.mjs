// Console benchmark in Chromium against `ondrix serve` (run on demand:
// node bench/console_bench.mjs): the agent runs a command that prints
// 200 000 lines; while they stream into the console the page must stay
// responsive (frame time p95 ≤ 50 ms) and the run must end holding its last
// 2 000 lines. The model is the end-to-end tests' local stand-in provider.
//
// Besides frame times it prints the page's main-thread busy time (the
// browser's own accounting of its tasks' thread time) per second of streaming
// and per line, figures that depend far less on the machine's load than frame
// times do, and frame times of the same page at rest, which show what the load
// alone costs.
//
//   ONDRIX_BIN   the back-end binary (default build-release/src/ondrix, else build/src/ondrix)
//   CONSOLE_BENCH_TRACE  a file to write a browser trace of the streaming to
//                (open it in the browser's performance panel)
//   CONSOLE_BENCH_CPUPROFILE  a file to write the page's script profile to
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const LINES = 200_000
const KEPT = 2000
const TARGET_P95_MS = 50

if (!process.env.ONDRIX_BIN) {
  const release = path.join(ROOT, 'build-release/src/ondrix')
  process.env.ONDRIX_BIN = fs.existsSync(release) ? release : path.join(ROOT, 'build/src/ondrix')
}
const { Harness, pageReady } = await import('../web/e2e/lib/harness.mjs')
const { StandInProvider } = await import('../web/e2e/lib/provider.mjs')

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))]
const F = '```'

const h = new Harness({ keepArtifacts: true })
const provider = new StandInProvider()
let failed = false
try {
  await provider.start()
  const vault = path.join(h.tmp, 'vault')
  fs.mkdirSync(vault, { recursive: true })
  h.env.no_proxy = h.env.NO_PROXY = '127.0.0.1,localhost'
  fs.mkdirSync(path.dirname(h.settingsFile()), { recursive: true })
  fs.writeFileSync(h.settingsFile(), JSON.stringify({ ai_base_url: provider.baseUrl, ai_api_key: 'sk-bench', ai_model: 'stand-in' }))
  await h.startServer(vault)
  await h.launchBrowser()
  const page = await h.page()
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  await page.getByTestId('right-panel').locator('.tab', { hasText: 'AI' }).click()

  const command = `seq -f 'console bench line %.0f' 1 ${LINES}`
  provider.script([{ text: `${F}json\n${JSON.stringify({ tool: 'run_command', args: { command } })}\n${F}` }, { text: 'done' }])
  await page.getByTestId('agent-input').fill('print many lines')
  await page.getByTestId('agent-input').press('Control+Enter')
  await page.getByTestId('agent-confirm-yes').waitFor()

  const cdp = await h.context.newCDPSession(page)
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' })
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
  const tracePath = process.env.CONSOLE_BENCH_TRACE
  const traceChunks = []
  if (tracePath) {
    cdp.on('Tracing.dataCollected', ({ value }) => traceChunks.push(...value))
    await cdp.send('Tracing.start', {
      categories: 'devtools.timeline,disabled-by-default-devtools.timeline,disabled-by-default-devtools.timeline.frame,v8,v8.execute,disabled-by-default-v8.gc,blink.user_timing',
      transferMode: 'ReportEvents',
    })
  }

  const profilePath = process.env.CONSOLE_BENCH_CPUPROFILE
  if (profilePath) {
    await cdp.send('Profiler.enable')
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
    await cdp.send('Profiler.start')
  }

  // The same page at rest, for a second: frame times the machine's load alone gives.
  const idleFrames = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const frames = []
        let last = performance.now()
        const end = last + 1000
        const tick = (now) => {
          frames.push(now - last)
          last = now
          if (now < end) requestAnimationFrame(tick)
          else resolve(frames.slice(1))
        }
        requestAnimationFrame(tick)
      }),
  )

  // Frame times from the moment the command is allowed until the run has ended and its last line is shown.
  await page.evaluate(() => {
    window.frames_ = []
    let last = performance.now()
    const tick = (now) => {
      window.frames_.push(now - last)
      last = now
      if (!window.stopFrames_) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
  const before = await metrics()
  const t0 = Date.now()
  await page.getByTestId('agent-confirm-yes').click()
  const lastLine = `console bench line ${LINES}`
  // Until the run has ended and shows its last line, or no new line came for 10 s.
  const state = () =>
    page.evaluate(() => ({
      status: document.querySelector('[data-testid="console-run"]')?.getAttribute('data-status'),
      last: [...document.querySelectorAll('[data-testid="console-line"]')].at(-1)?.textContent ?? '',
    }))
  let seen = await state()
  let quietSince = Date.now()
  while (!(seen.status !== 'running' && seen.last === lastLine) && Date.now() - quietSince < 10_000) {
    await page.waitForTimeout(250)
    const now = await state()
    if (now.last !== seen.last || now.status !== seen.status) quietSince = Date.now()
    seen = now
  }
  const ended = seen.status !== 'running' && seen.last === lastLine
  const elapsed = (ended ? Date.now() : quietSince) - t0
  const frames = await page.evaluate(() => {
    window.stopFrames_ = true
    return window.frames_.slice(1)
  })
  const after = await metrics()
  if (tracePath) {
    const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve))
    await cdp.send('Tracing.end')
    await done
    fs.writeFileSync(tracePath, JSON.stringify({ traceEvents: traceChunks }))
  }
  if (profilePath) fs.writeFileSync(profilePath, JSON.stringify((await cdp.send('Profiler.stop')).profile))
  // Seconds of main-thread work (its own thread time), and of it style and layout.
  const spent = (name) => after[name] - before[name]
  const busyPerSecond = (spent('TaskDuration') * 1000) / (elapsed / 1000)
  const kept = Number(await page.getByTestId('console-lines').getAttribute('data-count'))
  await page.screenshot({ path: path.join(h.artifacts, 'console-bench.png') })
  const p95 = pct(frames, 95)
  console.log(
    `console, ${LINES} lines: ${ended ? `${elapsed} ms to the last line` : `STALLED at "${seen.last}" after ${elapsed} ms (run ${seen.status})`}; ` +
      `${frames.length} frames, median ${pct(frames, 50).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, max ${Math.max(...frames).toFixed(1)} ms ` +
      `(target p95 ${TARGET_P95_MS} ms, ratio ${(p95 / TARGET_P95_MS).toFixed(2)}); lines kept ${kept} (expected ${KEPT})`,
  )
  console.log(`the page at rest: ${idleFrames.length} frames, p95 ${pct(idleFrames, 95).toFixed(1)} ms (what the machine's load alone allows)`)
  const busyMs = spent('TaskDuration') * 1000
  console.log(
    `main thread busy ${busyPerSecond.toFixed(0)} ms per second of streaming; ${busyMs.toFixed(0)} ms in all ` +
      `(${((busyMs * 1000) / LINES).toFixed(2)} µs a line; style ${(spent('RecalcStyleDuration') * 1000).toFixed(0)} ms, ` +
      `layout ${(spent('LayoutDuration') * 1000).toFixed(0)} ms)`,
  )
  if (!ended) failed = true
  if (kept !== KEPT || p95 > TARGET_P95_MS) failed = true
  await h.context.close()
} finally {
  await provider.close()
  await h.stopServer()
  fs.rmSync(h.tmp, { recursive: true, force: true })
}
process.exit(failed ? 1 : 0)
