// The coding agent against a local stand-in provider: a task that reads a
// file and runs a command after consent (console output, final answer,
// session kept across a reload), a refused command, Stop during a slow
// stream and during a running command, and an edit applied from its diff.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { assert, eventually, explorerRow, pageReady } from '../lib/harness.mjs'
import { StandInProvider } from '../lib/provider.mjs'

const F = '```'
const toolReply = (tool, args, thought = '') => `${F}json\n${JSON.stringify({ tool, args, thought })}\n${F}`
const RESULT = '[工具结果]\n'

function lastMessage(provider, i = -1) {
  const messages = provider.messages(i)
  return messages[messages.length - 1]?.content ?? ''
}

async function openAgentTab(page) {
  await page.getByTestId('right-panel').locator('.tab', { hasText: 'AI' }).click()
  await page.getByTestId('agent-panel').waitFor()
}

async function ask(page, text) {
  await page.getByTestId('agent-input').fill(text)
  await page.getByTestId('agent-input').press('Control+Enter')
}

async function idle(page) {
  await page.getByTestId('agent-send').waitFor()
}

/** Processes whose whole command line is `args` (what a command left running). */
function processesWith(args) {
  const out = execFileSync('ps', ['-eo', 'args='], { encoding: 'utf8' })
  return out.split('\n').filter((line) => line.trim() === args)
}

export async function agentScenario(h) {
  const provider = new StandInProvider()
  await provider.start()
  try {
    await run(h, provider)
  } finally {
    await provider.close()
  }
}

async function run(h, provider) {
  const vault = path.join(h.tmp, 'vaults', 'agent-demo')
  const files = {
    'pom.xml': '<project><artifactId>demo</artifactId></project>\n',
    'AGENTS.md': '# Rules\n\nKeep answers short.\n',
    'notes.md': '# Notes\n\n旧的一行\n\nlast line\n',
  }
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(vault, rel)), { recursive: true })
    fs.writeFileSync(path.join(vault, rel), text)
  }
  h.env.no_proxy = h.env.NO_PROXY = '127.0.0.1,localhost'
  const settings = { ...h.readSettings(), ai_provider: 'openai', ai_base_url: provider.baseUrl, ai_api_key: 'sk-e2e', ai_model: 'stand-in' }
  fs.mkdirSync(path.dirname(h.settingsFile()), { recursive: true })
  fs.writeFileSync(h.settingsFile(), JSON.stringify(settings, null, 2))

  const page = await h.page()
  await h.restartServer(vault)
  await page.goto(h.urls.token)
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  await openAgentTab(page)

  // 1. read_file, then run_command after consent, then the answer.
  provider.script([
    { text: toolReply('read_file', { path: 'pom.xml' }, '先看构建文件'), usage: { input: 900, output: 30 } },
    { text: toolReply('run_command', { command: 'echo built-ok; echo careful >&2' }, '构建项目'), usage: { input: 1000, output: 25 } },
    { text: '项目已**构建成功**。\n\n- 输出：built-ok', usage: { input: 1100, output: 12 } },
  ])
  await ask(page, '请构建这个项目')
  const confirm = page.getByTestId('agent-confirm')
  await confirm.waitFor()
  await confirm.getByText('AI 请求执行命令').waitFor()
  await confirm.getByText('构建项目').waitFor()
  assert((await page.getByTestId('agent-confirm-command').textContent()) === 'echo built-ok; echo careful >&2', 'command shown')
  await page.locator('[data-testid="agent-tool"][data-tool="read_file"]').waitFor()
  await h.screenshot(page, 'agent-confirm.png')
  await confirm.getByRole('button', { name: '允许执行' }).click()

  const consolePanel = page.getByTestId('console')
  await consolePanel.waitFor()
  await consolePanel.locator('[data-testid="console-line"]', { hasText: 'built-ok' }).waitFor()
  await consolePanel.locator('[data-testid="console-line"].stderr', { hasText: 'careful' }).waitFor()
  await consolePanel.locator('[data-testid="console-run"][data-status="done"]').getByText('退出码 0').waitFor()
  await page.getByTestId('agent-reply').filter({ hasText: '项目已构建成功' }).waitFor()
  await idle(page)
  assert((await page.locator('.markdown-body.reply strong', { hasText: '构建成功' }).count()) === 1, 'the answer is rendered as markdown')
  await page.locator('[data-testid="agent-tool"][data-tool="run_command"]').waitFor()

  assert(provider.requests.length === 3, `requests: ${provider.requests.length}`)
  const system = provider.messages(0)[0]
  assert(system.role === 'system' && system.content.includes('# 项目 AI 协作规则（来自项目 AGENTS.md）\n# Rules'), 'system prompt with AGENTS.md')
  assert(lastMessage(provider, 1) === RESULT + files['pom.xml'], `read_file result: ${lastMessage(provider, 1)}`)
  const commandResult = lastMessage(provider, 2)
  assert(commandResult.startsWith(RESULT + '[exit code: 0]\n'), `run_command result: ${commandResult}`)
  assert(commandResult.includes('built-ok') && commandResult.includes('careful'), `run_command output: ${commandResult}`)
  const usage = (await page.getByTestId('agent-usage').textContent()) ?? ''
  assert(usage === '↑ 3,000 · ↓ 67', `usage shown: ${usage}`)

  // The tool header opens onto its result.
  await page.locator('[data-testid="agent-tool"][data-tool="read_file"] .tool-head').click()
  await page.getByTestId('agent-tool-result').filter({ hasText: '<artifactId>demo' }).waitFor()
  await h.screenshot(page, 'agent-answer.png')

  // 2. The session is in the picker after a reload and loads back.
  await page.reload()
  await pageReady(page)
  await page.getByTestId('workspace').waitFor()
  await openAgentTab(page)
  await page.getByTestId('agent-sessions').click()
  const session = page.getByTestId('agent-session').filter({ hasText: /^请构建这个项目 · \d\d-\d\d \d\d:\d\d$/ })
  await session.waitFor()
  await session.click()
  await page.getByTestId('agent-reply').filter({ hasText: '项目已构建成功' }).waitFor()
  await page.locator('[data-testid="agent-tool"][data-tool="run_command"]').waitFor()

  // 3. A refused command is fed back to the model, which is asked again.
  await page.getByTestId('agent-new').click()
  provider.script([{ text: toolReply('run_command', { command: 'touch should-not-exist' }, '建文件') }, { text: '好的，不执行。' }])
  await ask(page, '建一个文件')
  await page.getByTestId('agent-confirm').getByRole('button', { name: '拒绝' }).click()
  await page.getByTestId('agent-reply').filter({ hasText: '好的，不执行。' }).waitFor()
  await idle(page)
  assert(lastMessage(provider) === RESULT + '用户拒绝了该命令的执行。请调整方案或询问用户。', `refusal: ${lastMessage(provider)}`)
  assert(!fs.existsSync(path.join(vault, 'should-not-exist')), 'the refused command ran')
  await page.getByTestId('agent-tool-rejected').waitFor()

  // 4. Stop during a slow stream: the back end drops the request and the panel is idle within a second.
  provider.script([{ text: '让我慢慢想一想，这个问题需要仔细地分析一下才能回答，请稍等片刻……', stall: true }])
  await ask(page, '慢慢想')
  await page.getByTestId('agent-stream').getByText('让我慢慢想').waitFor()
  const stoppedAt = Date.now()
  await page.getByTestId('agent-stop').click()
  await idle(page)
  const idleAfter = Date.now() - stoppedAt
  await page.getByTestId('agent-error').getByText('已取消').waitFor()
  await eventually(() => provider.closedAt.length === 1, 'the stream was not dropped', 2000)
  const droppedAfter = provider.closedAt[0] - stoppedAt
  assert(idleAfter < 1000 && droppedAfter < 1000, `stop took ${idleAfter} ms (panel), ${droppedAfter} ms (request)`)
  h.log(`     stop: panel idle after ${idleAfter} ms, request dropped after ${droppedAfter} ms`)

  // 5. Stop during a command kills everything it started.
  const marker = String(300 + (process.pid % 600))
  provider.script([{ text: toolReply('run_command', { command: `sleep ${marker} & sleep ${marker}; echo never` }) }])
  const requestsBefore = provider.requests.length
  await ask(page, '跑一个长命令')
  await page.getByTestId('agent-confirm').getByRole('button', { name: '允许执行' }).click()
  await page.locator('[data-testid="console-run"][data-status="running"]').waitFor()
  await eventually(() => processesWith(`sleep ${marker}`).length === 2, 'the command did not start both sleeps')
  await page.getByTestId('agent-stop').click()
  await idle(page)
  await eventually(() => processesWith(`sleep ${marker}`).length === 0, `left running: ${processesWith(`sleep ${marker}`)}`, 3000)
  await page.locator('[data-testid="console-run"][data-status="failed"]').first().waitFor()
  assert(provider.requests.length === requestsBefore + 1, 'the model was asked again after Stop')

  // 6. An edit is shown as a diff; applied, it reaches the disk and the open tab.
  await explorerRow(page, 'notes.md').click()
  await page.locator('.odx-tab.active[data-path="notes.md"]').waitFor()
  await page.locator('.cm-content').getByText('旧的一行').waitFor()
  provider.script([
    { text: toolReply('edit_file', { path: 'notes.md', old: '旧的一行', new: '新的一行' }, '改一行') },
    { text: '已修改 notes.md。' },
  ])
  await ask(page, '把旧的一行改成新的一行')
  const edit = page.getByTestId('agent-edit')
  await edit.waitFor()
  await edit.locator('[data-kind="del"]', { hasText: '-旧的一行' }).waitFor()
  await edit.locator('[data-kind="add"]', { hasText: '+新的一行' }).waitFor()
  await h.screenshot(page, 'agent-edit.png')
  await edit.getByRole('button', { name: '应用' }).click()
  await page.getByTestId('agent-reply').filter({ hasText: '已修改 notes.md。' }).waitFor()
  await idle(page)
  assert(fs.readFileSync(path.join(vault, 'notes.md'), 'utf8') === '# Notes\n\n新的一行\n\nlast line\n', 'the file on disk')
  assert(lastMessage(provider) === RESULT + '已应用', `edit result: ${lastMessage(provider)}`)
  await page.locator('.cm-content').getByText('新的一行').waitFor()
  await h.screenshot(page, 'agent-edited.png')
}
