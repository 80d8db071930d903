// temporary: how long reading the note list answer takes in the page, two ways
import fs from 'node:fs'
import path from 'node:path'
import { isolatedEnv, startServer } from './lib/serve.mjs'
import { launchBrowser } from './lib/browser.mjs'
const BIN = process.env.ONDRIX_BIN || 'build/src/ondrix'
const dir = process.argv[2]
const tmp = fs.mkdtempSync('/tmp/prof/run-')
const env = isolatedEnv(path.join(tmp, 'v'))
const s = await startServer(BIN, [dir], env)
const context = await launchBrowser(path.join(tmp, 'profile'))
const page = await context.newPage()
await page.goto(s.url)
await page.waitForFunction(() => document.querySelector('.app[data-ready="true"]'), null, { timeout: 120000 })
const r = await page.evaluate(async () => {
  const post = () => fetch('/ipc/get_note_list', { method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' }, body: '{}' })
  const out = []
  for (let i = 0; i < 3; i++) {
    let t = performance.now(); let res = await post(); const t1 = performance.now(); let txt = await res.text(); const t2 = performance.now(); JSON.parse(txt); const t3 = performance.now()
    out.push(['text', Math.round(t1 - t), Math.round(t2 - t1), Math.round(t3 - t2)])
    t = performance.now(); res = await post(); const u1 = performance.now()
    const reader = res.body.getReader(), dec = new TextDecoder(), parts = []; let chunks = 0
    for (;;) { const { done, value } = await reader.read(); if (done) break; chunks++; parts.push(dec.decode(value, { stream: true })) }
    parts.push(dec.decode()); txt = parts.join(''); const u2 = performance.now(); JSON.parse(txt); const u3 = performance.now()
    out.push(['stream', Math.round(u1 - t), Math.round(u2 - u1), Math.round(u3 - u2), chunks])
  }
  return out
})
console.log(JSON.stringify(r))
await context.close()
s.server.kill('SIGTERM')
