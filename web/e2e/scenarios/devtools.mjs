// The developer-tool panels on a vault that is a real git repository holding
// a small multi-module Maven project (the one the back-end tests resolve
// offline): the git panel shows a modified file and its diff, the Maven
// panel shows every module's tree from a real `mvn` run, and the packaging
// dialog builds from a tag and lists the entries.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { assert, pageReady, WEB_DIR } from '../lib/harness.mjs'

const SHOP = path.resolve(WEB_DIR, '../tests/devtools/fixtures/shop')
const CART = 'core/src/main/java/com/acme/core/Cart.java'
const PROPERTIES = 'web/src/main/resources/app.properties'
// One real Maven run resolves three modules; on a busy machine that is slow.
const MAVEN_TIMEOUT_MS = 120_000

const GIT_ENV = {
  ...process.env,
  GIT_AUTHOR_NAME: 'Tester',
  GIT_AUTHOR_EMAIL: 'tester@example.com',
  GIT_COMMITTER_NAME: 'Tester',
  GIT_COMMITTER_EMAIL: 'tester@example.com',
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_CONFIG_GLOBAL: '/dev/null',
}

function run(cwd, program, args) {
  execFileSync(program, args, { cwd, env: GIT_ENV, stdio: ['ignore', 'ignore', 'pipe'] })
}

/**
 * The shop project committed and tagged "v1.0", then a commit that gives
 * Cart an inner class (compiled with the real javac into core's classes
 * folder), and an uncommitted change to a resource.
 */
export function makeShopVault(root) {
  fs.cpSync(SHOP, root, { recursive: true })
  run(root, 'git', ['init', '-q', '-b', 'main'])
  run(root, 'git', ['add', '-A'])
  run(root, 'git', ['commit', '-q', '-m', 'Shop with a cart'])
  run(root, 'git', ['tag', 'v1.0'])
  fs.writeFileSync(
    path.join(root, CART),
    'package com.acme.core;\n\npublic class Cart {\n  public static class Line {\n    int count;\n  }\n\n' +
      '  public int total() {\n    return 0;\n  }\n}\n',
  )
  run(root, 'git', ['commit', '-q', '-am', 'Cart lines'])
  run(root, 'javac', ['-d', 'core/target/classes', CART])
  fs.writeFileSync(path.join(root, PROPERTIES), 'greeting=hi\nfarewell=bye\n')
  return root
}

export async function devtoolsPanels(h) {
  const vault = makeShopVault(path.join(h.tmp, 'vaults', 'shop'))
  const page = await h.page()
  await h.restartServer(vault)
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()

  // Git: the branch, the modified resource, and its diff coloured by kind.
  await page.getByTestId('ribbon-git').click()
  const panel = page.getByTestId('git-panel')
  await panel.waitFor()
  await page.getByTestId('git-branch').filter({ hasText: 'main' }).waitFor()
  const file = panel.locator(`[data-testid="git-file"][data-path="${PROPERTIES}"]`)
  await file.waitFor()
  assert((await file.locator('.letter').textContent()).trim() === 'M', 'the resource is not marked modified')
  assert((await panel.getByTestId('git-file').count()) === 1, 'the built classes or other files show as changes')
  await file.click()
  const diff = page.getByTestId('git-diff')
  await diff.locator('[data-kind="add"]', { hasText: '+farewell=bye' }).waitFor()
  await diff.locator('[data-kind="del"]', { hasText: '-greeting=hello' }).waitFor()
  const colours = await diff.evaluate((el) =>
    ['add', 'del'].map((kind) => getComputedStyle(el.querySelector(`[data-kind="${kind}"]`)).color),
  )
  assert(colours[0] !== colours[1], `added and removed lines look alike (${colours})`)
  await page.getByTestId('git-commit').filter({ hasText: 'Cart lines' }).waitFor()
  await h.screenshot(page, 'devtools-git.png')

  // Packaging from the tag: the changed class and its inner class.
  await page.getByTestId('git-package').click()
  const dialog = page.getByTestId('pkg-dialog')
  await dialog.waitFor()
  await page.getByTestId('pkg-baseline').selectOption('v1.0')
  await page.getByTestId('pkg-template-classes').check()
  await page.getByTestId('pkg-build').click()
  await page.getByTestId('pkg-result').waitFor()
  const entries = await page.getByTestId('pkg-entry').allTextContents()
  assert(
    JSON.stringify(entries.map((e) => e.trim()).sort()) ===
      JSON.stringify(['com/acme/core/Cart$Line.class', 'com/acme/core/Cart.class']),
    `entries ${JSON.stringify(entries)}`,
  )
  const zip = (await page.getByTestId('pkg-zip').textContent()).trim()
  assert(path.dirname(zip) === vault && fs.existsSync(zip), `no archive at ${zip}`)
  await page.getByTestId('pkg-history').first().waitFor()
  await h.screenshot(page, 'devtools-package.png')
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })

  // Maven: every module of the project from a real offline run.
  await page.getByTestId('ribbon-maven').click()
  const maven = page.getByTestId('maven-panel')
  await maven.waitFor()
  const moduleOf = (name) => maven.locator(`[data-testid="maven-module"][data-module="${name}"]`)
  await moduleOf('web').waitFor({ timeout: MAVEN_TIMEOUT_MS })
  const modules = await maven.getByTestId('maven-module').evaluateAll((els) => els.map((e) => e.dataset.module))
  assert(JSON.stringify(modules) === '["shop","core","web"]', `modules ${modules}`)
  await moduleOf('core').locator('[data-gav="org.apache.httpcomponents:httpclient:4.5.14"]').waitFor()
  await moduleOf('core').locator('[data-gav="commons-codec:commons-codec:debian"]').waitFor()
  await moduleOf('web').locator('[data-gav="junit:junit:4.13.2"]').waitFor()
  await h.screenshot(page, 'devtools-maven.png')
  // Where does commons-codec come from: the path through httpclient.
  await page.getByTestId('maven-filter').fill('commons-codec')
  const shown = await maven.getByTestId('maven-dep').evaluateAll((els) => els.map((e) => e.dataset.gav))
  assert(
    JSON.stringify(shown) ===
      JSON.stringify(['com.acme:core:1.0', 'org.apache.httpcomponents:httpclient:4.5.14', 'commons-codec:commons-codec:debian']),
    `filtered rows ${JSON.stringify(shown)}`,
  )
  assert((await maven.getByTestId('maven-module').count()) === 1, 'modules without a match stay listed')
  await h.screenshot(page, 'devtools-maven-filter.png')
  await page.getByTestId('maven-filter').fill('')
  await page.getByTestId('ribbon-notes').click()
}
