// An MCP server configured in the settings pane, tested, made active and
// synced from the status bar, which counts the transfers up and then shows
// the report with the failures as its tooltip.
import fs from 'node:fs'
import path from 'node:path'
import { WEB_DIR, assert, eventually, explorerRow } from '../lib/harness.mjs'

const FIXTURE = path.resolve(WEB_DIR, '../tests/mcp/fixtures/test_server.py')

export async function mcpSync(h) {
  const page = await h.page()
  const remote = path.join(h.tmp, 'mcp-remote')
  fs.mkdirSync(path.join(remote, 'cloud'), { recursive: true })
  fs.writeFileSync(path.join(remote, 'from-remote.md'), '# From the remote store\n')
  fs.writeFileSync(path.join(remote, 'cloud', 'deep.md'), 'deep')
  // Not text: its upload fails and shows up in the report's tooltip.
  fs.writeFileSync(path.join(h.vaultPath, 'picture.bin'), Buffer.from([0x89, 0x50, 0xff, 0xfe, 0x00]))

  await page.getByTestId('ribbon-settings').click()
  await page.getByTestId('settings-tab-mcp').click()
  const pane = page.getByTestId('pane-mcp')
  await pane.waitFor()
  await page.getByTestId('mcp-add').click()
  await page.getByTestId('mcp-name').fill('fixture')
  await page.getByTestId('mcp-command').fill('/usr/bin/python3')
  await page.getByTestId('mcp-args').fill(`${FIXTURE}  --root ${remote} --delay-ms 120`)
  await page.getByTestId('mcp-env').fill('ODX_E2E=1=yes')
  await page.getByTestId('mcp-save').click()
  const row = page.getByTestId('mcp-server-fixture')
  await row.waitFor()
  await eventually(() => h.readSettings().mcp_configs?.length === 1, 'the server was not saved')
  const saved = h.readSettings().mcp_configs[0]
  assert(JSON.stringify(saved.args) === JSON.stringify([FIXTURE, '--root', remote, '--delay-ms', '120']), `args ${saved.args}`)
  assert(saved.env.ODX_E2E === '1=yes', `env ${JSON.stringify(saved.env)}`)
  assert(JSON.stringify(Object.keys(saved)) === '["name","command","args","env","enabled","tool_map"]', 'field order')

  await row.getByTestId('mcp-test').click()
  const result = page.getByTestId('mcp-test-result')
  await result.getByText('连接成功：fixture-server，5 个工具').waitFor()
  await result.getByText('list_files').waitFor()

  await row.getByTestId('mcp-activate').click()
  await eventually(() => h.readSettings().active_mcp === 'fixture', 'the server was not made active')
  await row.getByText('当前').waitFor()
  await h.screenshot(page, 'mcp-pane.png')
  await page.keyboard.press('Escape')
  await page.getByTestId('settings-dialog').waitFor({ state: 'detached' })

  await page.getByTestId('sync-now').click()
  const seen = new Set()
  const status = page.getByTestId('sync-status')
  const report = page.getByTestId('sync-report')
  await eventually(async () => {
    const text = (await status.textContent({ timeout: 200 }).catch(() => null)) ?? ''
    const m = /（(\d+)\/(\d+)）/.exec(text)
    if (m) seen.add(Number(m[1]))
    if (seen.size === 2) await h.screenshot(page, 'mcp-sync-running.png')
    return (await report.count()) > 0
  }, 'the sync did not finish', 30_000)
  assert(seen.size >= 2, `the count did not go up: ${[...seen]}`)
  const done = (await report.textContent()) ?? ''
  assert(/同步完成：上传 \d+ · 下载 2 · 失败 1（本地 \d+ \/ 云端 2）/.test(done), `report ${done}`)
  const tooltip = (await report.getAttribute('title')) ?? ''
  assert(tooltip.startsWith('picture.bin：读取本地文件失败：'), `tooltip ${tooltip}`)
  await explorerRow(page, 'from-remote.md').waitFor()
  assert(fs.readFileSync(path.join(h.vaultPath, 'cloud', 'deep.md'), 'utf8') === 'deep', 'download on disk')
  assert(!fs.existsSync(path.join(remote, 'picture.bin')), 'the binary file went up')
  await h.screenshot(page, 'mcp-sync-done.png')

  // Leave the vault as the later scenarios expect it.
  for (const name of ['picture.bin', 'from-remote.md', 'cloud']) fs.rmSync(path.join(h.vaultPath, name), { recursive: true, force: true })
}
