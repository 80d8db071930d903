// End-to-end checks of the workbench as a user meets it, on a copy of the
// sample vault: links, embeds, search, pop-ups, panels, saving against
// outside changes, and an accessibility scan of every main screen (axe;
// a serious or critical violation fails). Runs alone (`node e2e/workbench.mjs`)
// with the shared harness; screenshots go to web/e2e-artifacts/.
//
//   ONDRIX_BIN   the back-end binary (built with the page embedded)
//   ONLY=text    run only the checks whose name contains the text
import fs from 'node:fs'
import path from 'node:path'
import { Harness, pageReady } from './lib/harness.mjs'
import { ACCESSIBILITY_CHECKS } from './scenarios/accessibility.mjs'
import { WORKBENCH_CHECKS } from './scenarios/workbench.mjs'

const SAMPLE_VAULT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../samples/vault')

/** A copy of the sample vault with a few more files the checks need. */
function makeVault(root) {
  fs.cpSync(SAMPLE_VAULT, root, { recursive: true })
  fs.writeFileSync(path.join(root, 'pom.xml'), '<project><modelVersion>4.0.0</modelVersion></project>\n')
  fs.writeFileSync(path.join(root, 'build.gradle.kts'), 'plugins { java }\n')
  fs.writeFileSync(path.join(root, '🗂 hub.md'), '# Hub\n\nInline `page#section and #notatag` beside #CamelTag.\n')
  fs.writeFileSync(
    path.join(root, 'Scratch.md'),
    '# Scratch\n\nA note to type in.\n',
  )
  return root
}

async function main() {
  const h = new Harness({ keepArtifacts: process.env.ONDRIX_E2E_KEEP_ARTIFACTS === '1' })
  h.log = (line) => process.stdout.write(line + '\n')
  const only = process.env.ONLY ?? ''
  const checks = [...WORKBENCH_CHECKS, ...ACCESSIBILITY_CHECKS].filter(([name]) => name.includes(only))
  let passed = 0
  let failed = 0
  try {
    await h.launchBrowser()
    const vault = makeVault(path.join(h.tmp, 'workbench-vault'))
    await h.restartServer(vault)
    const page = await h.page()
    await page.setViewportSize({ width: 1400, height: 900 })
    await page.goto(h.urls.token)
    await pageReady(page)
    await page.getByTestId('workspace').waitFor()
    for (const [name, body] of checks) {
      const started = Date.now()
      try {
        await body(h, vault)
        const errors = h.errors ?? []
        if (errors.length) throw new Error(`errors in the page:\n${errors.splice(0).join('\n')}`)
        passed++
        h.log(`ok   ${name} (${Date.now() - started} ms)`)
      } catch (error) {
        failed++
        h.log(`FAIL ${name}\n     ${String(error?.stack || error).split('\n').join('\n     ')}`)
        await h.screenshot(page, `workbench-failed-${passed + failed}.png`).catch(() => {})
        ;(h.errors ?? []).splice(0)
      }
    }
  } catch (error) {
    failed++
    h.log(`setup failed: ${error?.stack || error}`)
  } finally {
    await h.context?.close().catch(() => {})
    await h.stopServer()
  }
  if (failed === 0 && !process.env.ONDRIX_E2E_KEEP) fs.rmSync(h.tmp, { recursive: true, force: true })
  else h.log(`kept ${h.tmp}`)
  h.log(`${passed} passed, ${failed} failed`)
  process.exit(failed === 0 ? 0 : 1)
}

main()
