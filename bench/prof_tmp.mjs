// temporary: JS profile of the page start on a served vault
import fs from 'node:fs'
import path from 'node:path'
import { isolatedEnv, startServer } from './lib/serve.mjs'
import { launchBrowser } from './lib/browser.mjs'
const BIN = process.env.ONDRIX_BIN || 'build/src/ondrix'
const dir = process.argv[2]
const tmp = fs.mkdtempSync('/tmp/prof/run-')
const env = isolatedEnv(path.join(tmp, 'v'))
let s = await startServer(BIN, [dir], env)
s.server.kill('SIGTERM'); await new Promise(r => s.server.once('exit', r))
s = await startServer(BIN, [dir], env)
const context = await launchBrowser(path.join(tmp, 'profile'))
const page = await context.newPage()
const cdp = await context.newCDPSession(page)
await cdp.send('Profiler.enable')
await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
await cdp.send('Profiler.start')
const t0 = Date.now()
await page.goto(s.url, { waitUntil: 'commit' })
await page.waitForFunction(() => document.querySelector('.app[data-ready="true"]') && document.querySelector('[data-testid="explorer-row"]'), null, { polling: 'raf', timeout: 120000 })
const total = Date.now() - t0
const { profile } = await cdp.send('Profiler.stop')
const timing = await page.evaluate(() => JSON.stringify(performance.getEntriesByType('resource').map(e => [e.name.replace(/\?.*/, '').slice(-40), Math.round(e.startTime), Math.round(e.responseStart), Math.round(e.responseEnd), e.transferSize])))
console.log('total', total)
console.log(timing)
const nav = await page.evaluate(() => JSON.stringify(performance.getEntriesByType('navigation').map(e => [Math.round(e.responseEnd), Math.round(e.domContentLoadedEventEnd), Math.round(e.loadEventEnd)])))
console.log('nav', nav)
// self time per function
const self = new Map()
const byId = new Map(profile.nodes.map(n => [n.id, n]))
const dt = profile.timeDeltas
for (let i = 0; i < profile.samples.length; i++) {
  const n = byId.get(profile.samples[i]); const f = n.callFrame
  const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`
  self.set(key, (self.get(key) || 0) + (dt[i] || 0) / 1000)
}
const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25)
for (const [k, v] of top) console.log(v.toFixed(1).padStart(8), k)
await context.close()
s.server.kill('SIGTERM')
