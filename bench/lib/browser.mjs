// Shared by the page benchmarks: headless Chromium (Debian's, unless
// CHROMIUM_PATH says otherwise) with a private profile and nothing of its own
// going on in the background.
import path from 'node:path'
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..')
const { chromium } = createRequire(path.join(ROOT, 'web', 'package.json'))('playwright-core')

/** A persistent browser context at `profileDir`, 1280 × 800, with `extraArgs` added. */
export function launchBrowser(profileDir, extraArgs = []) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--no-sandbox', '--disable-gpu', ...extraArgs, '--no-first-run', '--disable-background-networking', '--disable-sync'],
  })
}
