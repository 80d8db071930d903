// Links that survive renames and links to code: renaming a note linked from
// three others asks first and rewrites the three files; a code link in the
// preview opens the file at the symbol's line.
import fs from 'node:fs'
import path from 'node:path'
import { answerPrompt, assert, contextMenu, eventually, explorerRow } from '../lib/harness.mjs'

// The vault the docs scenario left open.
const vaultOf = (h) => path.join(h.tmp, 'vaults', 'docs-hub')

const LINKING = {
  'link-one.md': 'See [[LinkTarget]].\n',
  'link-two.md': 'With an alias: [[LinkTarget|the target]]\n',
  'link-three.md': 'Embedded: ![[LinkTarget#Part]]\n`[[LinkTarget]]` in code stays\n',
}

export async function renameKeepsLinks(h) {
  const page = await h.page()
  const file = (name) => path.join(vaultOf(h), name)
  fs.writeFileSync(file('LinkTarget.md'), '# Target\n## Part\ntext\n')
  for (const [name, text] of Object.entries(LINKING)) fs.writeFileSync(file(name), text)
  for (const name of ['LinkTarget.md', ...Object.keys(LINKING)]) await explorerRow(page, name).waitFor()

  let asked = ''
  page.once('dialog', (dialog) => {
    asked = dialog.message()
    void dialog.accept()
  })
  await contextMenu(page, 'LinkTarget.md', 'menu-rename')
  await answerPrompt(page, 'Moved Target')
  await explorerRow(page, 'Moved Target.md').waitFor()
  assert(/\b3\b.*\b3\b/.test(asked), `confirmation text: ${asked}`)
  const expected = {
    'link-one.md': 'See [[Moved Target]].\n',
    'link-two.md': 'With an alias: [[Moved Target|the target]]\n',
    'link-three.md': 'Embedded: ![[Moved Target#Part]]\n`[[LinkTarget]]` in code stays\n',
  }
  await eventually(
    () => Object.entries(expected).every(([name, text]) => fs.readFileSync(file(name), 'utf8') === text),
    `links on disk: ${Object.keys(expected).map((n) => fs.readFileSync(file(n), 'utf8')).join(' | ')}`,
  )
  assert(!fs.existsSync(file('LinkTarget.md')), 'the old note is still on disk')
  await h.screenshot(page, 'links-renamed.png')
}

export async function codeLinkOpensTheFile(h) {
  const page = await h.page()
  const file = (name) => path.join(vaultOf(h), name)
  fs.mkdirSync(file('src/svc'), { recursive: true })
  fs.writeFileSync(
    file('src/svc/UserService.java'),
    'package svc;\n\npublic class UserService {\n  private int count;\n\n  public List<User> findAll() {\n    return null;\n  }\n}\n',
  )
  // The code index learns of the file from the watcher before the note asks.
  await new Promise((r) => setTimeout(r, 800))
  fs.writeFileSync(file('code-links.md'), '# Code\nThe query lives in [[UserService#findAll]].\n')
  await explorerRow(page, 'code-links.md').waitFor()
  await explorerRow(page, 'code-links.md').click()
  const link = page.locator('.odx-preview a.code-link')
  await link.waitFor()
  await h.screenshot(page, 'links-code-link.png')
  await link.click()
  await eventually(
    async () => (await page.locator('.cm-activeLine').first().textContent().catch(() => ''))?.includes('findAll'),
    'the editor is not at the findAll line',
  )
  await h.screenshot(page, 'links-code-opened.png')
}

export async function headingEditOffersLinkUpdate(h) {
  const page = await h.page()
  const file = (name) => path.join(vaultOf(h), name)
  fs.writeFileSync(file('HeadNote.md'), '# Head\n## Alpha\ntext\n')
  fs.writeFileSync(file('head-link.md'), 'Go to [[HeadNote#Alpha]].\n')
  await explorerRow(page, 'head-link.md').waitFor()
  await explorerRow(page, 'HeadNote.md').click()
  const line = page.locator('.cm-line', { hasText: '## Alpha' })
  await line.waitFor()
  let asked = ''
  page.once('dialog', (dialog) => {
    asked = dialog.message()
    void dialog.accept()
  })
  await line.click()
  await page.keyboard.press('End')
  for (let i = 0; i < 'Alpha'.length; i++) await page.keyboard.press('Backspace')
  await page.keyboard.type('Beta')
  // Typing asks nothing; leaving the line does.
  await new Promise((r) => setTimeout(r, 600))
  assert(asked === '', `asked while typing: ${asked}`)
  await page.keyboard.press('ArrowDown')
  await eventually(() => asked !== '', 'no offer after leaving the edited heading')
  assert(asked.includes('Alpha') && asked.includes('Beta'), `offer text: ${asked}`)
  await eventually(
    () => fs.readFileSync(file('head-link.md'), 'utf8') === 'Go to [[HeadNote#Beta]].\n',
    `link on disk: ${fs.readFileSync(file('head-link.md'), 'utf8')}`,
  )
  await eventually(
    () => fs.readFileSync(file('HeadNote.md'), 'utf8') === '# Head\n## Beta\ntext\n',
    `note on disk: ${fs.readFileSync(file('HeadNote.md'), 'utf8')}`,
  )
  await h.screenshot(page, 'links-heading-renamed.png')
}
