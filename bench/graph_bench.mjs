// The graph view on a generated vault of 10 000 notes with 50 000 links, in
// headless Chromium against `ondrix serve`:
// - time to the first stable frame: from the click on the graph button until
//   the layout has cooled down and its frame is drawn (target <= 3 s), timed
//   in the page (the click event's time to the first frame after the view says
//   it has settled), and checked: the picture must not change afterwards;
// - frame time while dragging a node through the settled graph, and while
//   panning the view (target p95 <= 33 ms).
//
//   node bench/graph_bench.mjs [NOTES] [LINKS]
//
//   ONDRIX_BIN   the back end with the page embedded (default build/src/ondrix)
//   BENCH_DIR    where the generated vault is kept between runs (default /tmp/ondrix-graph-bench)
//   BENCH_SHOT   a PNG file to save the settled graph to
//   BENCH_PROFILE a file to write a CPU profile of the timed opening to (.cpuprofile,
//                opens in Chromium's DevTools); its heaviest functions are printed too
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { isolatedEnv, startServer as startServerOf } from './lib/serve.mjs'
import { launchBrowser } from './lib/browser.mjs'

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')

const NOTES = Number(process.argv[2] || 10_000)
const LINKS = Number(process.argv[3] || 50_000)
const BIN = path.resolve(ROOT, process.env.ONDRIX_BIN || 'build/src/ondrix')
const BENCH_DIR = process.env.BENCH_DIR || '/tmp/ondrix-graph-bench'
const TARGET_STABLE_MS = 3000
const TARGET_FRAME_MS = 33

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))]

/** A small deterministic generator, so every run draws the same vault. */
function rng(seed) {
  let s = seed >>> 0
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0
    return s / 2 ** 32
  }
}

/**
 * Notes in 100 folders, each linking by title to others; targets lean toward
 * low numbers so a few notes become hubs, as in real vaults.
 */
function vaultDir() {
  const dir = path.join(BENCH_DIR, `vault-${NOTES}-${LINKS}`)
  if (fs.existsSync(path.join(dir, '.complete'))) return dir
  fs.rmSync(dir, { recursive: true, force: true })
  const random = rng(16)
  const perNote = Math.floor(LINKS / NOTES)
  let extra = LINKS - perNote * NOTES
  for (let i = 0; i < NOTES; i++) {
    const folder = path.join(dir, `f${String(i % 100).padStart(2, '0')}`)
    if (i < 100) fs.mkdirSync(folder, { recursive: true })
    const count = perNote + (extra-- > 0 ? 1 : 0)
    const lines = [`# Note ${i}`, '', 'Some words about this note.', '']
    for (let k = 0; k < count; k++) {
      let j = Math.floor(NOTES * random() ** 2)
      if (j === i) j = (j + 1) % NOTES
      lines.push(`- see [[Note ${j}]]`)
    }
    fs.writeFileSync(path.join(folder, `Note ${i}.md`), lines.join('\n') + '\n')
  }
  fs.writeFileSync(path.join(dir, '.complete'), '')
  return dir
}

const startServer = (args, env) => startServerOf(BIN, args, env)

/**
 * Presses the graph button and answers the page time of the press that took
 * (a vault still finishing its open may put the editor back in front).
 */
async function showGraph(page) {
  const shown = page.locator('[data-testid="main-view"][data-view="graph"]')
  for (let i = 0; i < 3; i++) {
    const t0 = await page.evaluate(() => performance.now())
    await page.getByTestId('view-graph').click()
    if (await shown.waitFor({ timeout: 10_000 }).then(() => true, () => false)) return t0
  }
  throw new Error('the graph view does not show')
}

/**
 * Times the next opening in the page: the click on the graph button (the time
 * the browser gave the event) and the first animation frame after the canvas
 * says it has settled, with a fingerprint of its pixels at that frame.
 */
async function watchOpening(page) {
  await page.evaluate(() => {
    const seen = { click: null, stable: null, pixels: null }
    window.__benchOpening = seen
    document.addEventListener(
      'click',
      (e) => {
        if (e.target instanceof Element && e.target.closest('[data-testid="view-graph"]')) {
          seen.click = e.timeStamp
          seen.stable = null
        }
      },
      true,
    )
    new MutationObserver(() => {
      if (seen.click === null || seen.stable !== null) return
      if (!document.querySelector('[data-testid="graph-canvas"][data-layout="settled"]')) return
      seen.stable = -1
      requestAnimationFrame(() => {
        seen.stable = performance.now()
        seen.pixels = window.__benchPixels()
      })
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-layout'] })
  })
}

/** A fingerprint of the graph canvas's pixels (defined in the page). */
async function definePixels(page) {
  await page.evaluate(() => {
    window.__benchPixels = () => {
      const canvas = document.querySelector('[data-testid="graph-canvas"] canvas')
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data
      let h = 2166136261
      for (let i = 0; i < data.length; i += 4) h = Math.imul(h ^ (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)), 16777619)
      return h >>> 0
    }
  })
}

/** Main-thread tasks over 50 ms from now on, kept in the page. */
async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.__benchLong = []
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__benchLong.push(e.duration)
    }).observe({ type: 'longtask' })
  })
}

const takeLongTasks = (page) =>
  page.evaluate(() => {
    const all = window.__benchLong ?? []
    window.__benchLong = []
    return all
  })

/** The functions with the most self time in a CPU profile, heaviest first. */
function heaviest(profile, count) {
  const self = new Map()
  const dt = profile.timeDeltas ?? []
  const byId = new Map(profile.nodes.map((n) => [n.id, n]))
  ;(profile.samples ?? []).forEach((id, i) => {
    const f = byId.get(id).callFrame
    const key = `${f.functionName || '(anonymous)'} ${path.basename(f.url || '')}:${f.lineNumber + 1}`
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000)
  })
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, count)
}

/** Frame times (ms between animation frames) while `act` runs. */
async function framesDuring(page, act) {
  await page.evaluate(() => {
    const times = []
    window.__benchFrames = times
    let last = performance.now()
    const tick = (now) => {
      times.push(now - last)
      last = now
      if (window.__benchFrames === times) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
  await act()
  const frames = await page.evaluate(() => {
    const times = window.__benchFrames
    window.__benchFrames = null
    return times
  })
  return frames.slice(1)
}

async function main() {
  if (!fs.existsSync(BIN)) throw new Error(`no back-end binary at ${BIN} (set ONDRIX_BIN)`)
  fs.mkdirSync(BENCH_DIR, { recursive: true })
  const dir = vaultDir()
  const tmp = fs.mkdtempSync(path.join(BENCH_DIR, 'run-'))
  const env = isolatedEnv(tmp)
  const { server, url } = await startServer([dir], env)
  const context = await launchBrowser(path.join(tmp, 'profile'))
  try {
    const page = context.pages()[0] ?? (await context.newPage())
    page.setDefaultTimeout(120_000)
    await page.goto(url)
    await page.locator('[data-testid="explorer-row"]').first().waitFor()
    await page.locator('[data-testid="opening"]').waitFor({ state: 'detached' })

    // Loaded once first, so the view's code is not what is timed.
    await showGraph(page)
    await page.locator('[data-testid="graph-canvas"][data-layout="settled"]').waitFor()
    await page.getByTestId('ribbon-notes').click()
    await page.locator('[data-testid="explorer-row"]').first().waitFor()

    await watchLongTasks(page)
    await definePixels(page)
    await watchOpening(page)
    const cdp = process.env.BENCH_PROFILE ? await context.newCDPSession(page) : null
    if (cdp) {
      await cdp.send('Profiler.enable')
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
      await cdp.send('Profiler.start')
    }
    const t0 = await showGraph(page)
    await page.locator('[data-testid="graph-canvas"][data-layout="settled"]').waitFor()
    const drivenMs = (await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now()))))) - t0
    const opening = await page.evaluate(async () => {
      const seen = window.__benchOpening
      while (!(seen.stable > 0)) await new Promise((r) => setTimeout(r, 10))
      return seen
    })
    const stableMs = opening.stable - opening.click
    const openTasks = await takeLongTasks(page)
    // Nothing may change once settled: the same pixels a while later.
    await page.waitForTimeout(1500)
    const still = (await page.evaluate(() => window.__benchPixels())) === opening.pixels
    if (process.env.BENCH_SHOT) await page.screenshot({ path: process.env.BENCH_SHOT })
    // Where the time went, from the marks the view leaves at each stage.
    const stages = await page.evaluate((since) => {
      const at = (name) => {
        const marks = performance.getEntriesByName(name, 'mark').filter((m) => m.startTime >= since)
        return marks.length ? Math.round(marks[marks.length - 1].startTime - since) : null
      }
      return Object.fromEntries(['mount', 'build', 'handed', 'layout-start', 'layout-stop', 'drawn'].map((n) => [n, at(`graph:${n}`)]))
    }, opening.click)
    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop')
      fs.writeFileSync(process.env.BENCH_PROFILE, JSON.stringify(profile))
      for (const [name, ms] of heaviest(profile, 25)) process.stdout.write(`  ${ms.toFixed(0).padStart(6)} ms  ${name}\n`)
    }
    const counts = (await page.getByTestId('graph-counts').textContent())?.trim()

    // Drag the most linked note a long way, slowly, and measure the frames.
    const canvas = page.getByTestId('graph-canvas')
    const box = await canvas.boundingBox()
    const at = await canvas.evaluate((el) => {
      const ids = [...Array(40).keys()].map((i) => `f${String(i % 100).padStart(2, '0')}/Note ${i}.md`)
      for (const id of ids) {
        const p = el.odxScreenOf(id)
        if (p && p.x > 40 && p.y > 40 && p.x < el.clientWidth - 40 && p.y < el.clientHeight - 40) return p
      }
      return null
    })
    if (!at) throw new Error('no hub note on screen to drag')
    const x0 = box.x + at.x
    const y0 = box.y + at.y
    const drag = await framesDuring(page, async () => {
      await page.mouse.move(x0, y0)
      await page.mouse.down()
      for (let i = 1; i <= 90; i++) {
        await page.mouse.move(x0 + Math.sin(i / 10) * 150, y0 + i * 2)
        await page.waitForTimeout(16)
      }
      await page.mouse.up()
    })
    await page.locator('[data-testid="graph-canvas"][data-layout="settled"]').waitFor()

    // Pan the settled view by dragging the background.
    const px = box.x + 8
    const py = box.y + box.height - 8
    const pan = await framesDuring(page, async () => {
      await page.mouse.move(px, py)
      await page.mouse.down()
      for (let i = 1; i <= 90; i++) {
        await page.mouse.move(px + i * 3, py - i * 2)
        await page.waitForTimeout(16)
      }
      await page.mouse.up()
    })

    const line = (name, xs) =>
      `${name}: ${xs.length} frames, median ${pct(xs, 50).toFixed(1)} ms, p95 ${pct(xs, 95).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms (target p95 <= ${TARGET_FRAME_MS} ms)`
    process.stdout.write(
      [
        `graph: ${counts}`,
        `first stable frame: ${Math.round(stableMs)} ms after the click (layout cools for 2400 ms; target <= ${TARGET_STABLE_MS} ms)`,
        `  ${still ? 'the picture stays the same afterwards' : 'THE PICTURE CHANGED AFTER THAT FRAME'}; as the test driver sees it: ${Math.round(drivenMs)} ms (its own click and polling delays included)`,
        `  view mounted at ${stages.mount} ms, graph built from ${stages.build} ms, handed to the layout at ${stages.handed} ms, first tick at ${stages['layout-start']} ms, layout stopped at ${stages['layout-stop']} ms, full frame drawn at ${stages.drawn} ms`,
        `main-thread tasks over 50 ms while opening: ${openTasks.length}, longest ${Math.round(Math.max(0, ...openTasks))} ms`,
        line('dragging a node', drag),
        line('panning the view', pan),
        `${still && stableMs <= TARGET_STABLE_MS ? 'PASS' : 'MISS'} stable frame, ${pct(drag, 95) <= TARGET_FRAME_MS ? 'PASS' : 'MISS'} drag, ${pct(pan, 95) <= TARGET_FRAME_MS ? 'PASS' : 'MISS'} pan`,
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
