import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../api/transport'
import { contentVersion } from '../lib/contentVersion'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { MAX_ITERATIONS, useAgentStore } from './agent'
import { useConsoleStore } from './console'
import { useSettingsStore } from './settings'
import { useVaultStore } from './vault'

const F = '```'
const tool = (name: string, args: Record<string, unknown>, thought = '') =>
  `${F}json\n${JSON.stringify({ tool: name, args, thought })}\n${F}`

type Scripted = string | { text: string; usage?: { input: number; output: number } } | { error: string } | { stall: true }

let fake: FakeTransport
let files: Record<string, string>

/** The provider's replies in turn: each job streams its text in two deltas, then ends. */
function script(replies: Scripted[]): void {
  let n = 0
  fake.reply('agent_chat_stream', () => {
    const id = 100 + n
    const r = replies[Math.min(n, replies.length - 1)]
    n++
    setTimeout(() => {
      if (typeof r === 'object' && 'stall' in r) return
      if (typeof r === 'object' && 'error' in r) return fake.emit('agent-error', { id, error: r.error })
      const text = typeof r === 'string' ? r : r.text
      fake.emit('agent-delta', { id, text: text.slice(0, 3) })
      fake.emit('agent-delta', { id, text: text.slice(3) })
      fake.emit('agent-done', typeof r === 'object' && r.usage ? { id, text, usage: r.usage } : { id, text })
    }, 0)
    return id
  })
}

beforeEach(() => {
  setActivePinia(createPinia())
  fake = installFakeTransport()
  files = { 'AGENTS.md': '  先写测试。 \n', 'pom.xml': '<project/>', 'src/App.java': 'class App {\n  int x = 1;\n}\n', 'twice.txt': 'a\na\n' }
  fake.reply('read_text_file', ({ path }) => {
    if (!(String(path) in files)) throw `读取失败：${path}`
    return files[String(path)]
  })
  fake.reply('path_exists', ({ path }) => String(path) in files)
  fake.reply('write_text_file', ({ path, content }) => void (files[String(path)] = String(content)))
  fake.reply('agent_sessions_list', [])
  let runId = 0
  fake.reply('agent_run_command', () => ++runId)
  const vault = useVaultStore()
  vault.opened = true
  vault.root = '/work/demo'
  const agent = useAgentStore()
  agent.bindEvents()
  useConsoleStore().bindEvents()
})

afterEach(() => {
  setTransport(null)
  vi.useRealTimers()
})

const chats = () => fake.callsOf('agent_chat_stream')
const roles = () => useAgentStore().items.map((i) => i.role + (i.tool ? `:${i.tool.name}` : ''))

describe('agent loop', () => {
  it('reads a file, then answers; sends the system prompt with AGENTS.md and saves the session', async () => {
    script([tool('read_file', { path: 'pom.xml' }, '看构建文件'), '这是一个 **Maven** 项目。'])
    const agent = useAgentStore()
    await agent.run('这个项目是什么类型的？请先读一下构建文件再回答我，谢谢')
    expect(agent.error).toBe('')
    expect(roles()).toEqual(['user', 'assistant:read_file', 'user', 'assistant'])
    expect(agent.items[1].tool).toEqual({ name: 'read_file', args: { path: 'pom.xml' }, result: '<project/>', rejected: false })
    expect(agent.items[2].content).toBe('[工具结果]\n<project/>')
    expect(agent.title).toBe('这个项目是什么类型的？请先读一下构建文件再回答我')
    const system = String(chats()[0].args.system)
    expect(system.split('\n')[0]).toBe('你是 Ondrix（代码 IDE）里的 AI 助手，帮助用户开发当前项目。工作区：/work/demo。')
    expect(system).toContain('- edit_file：{ "path": "相对路径", "old": "原文片段", "new": "新文本" } —— 修改文件（需用户确认）')
    expect(system.endsWith('\n\n# 项目 AI 协作规则（来自项目 AGENTS.md）\n先写测试。')).toBe(true)
    // Only role and content reach the model, the tool record stays on the page.
    expect(chats()[1].args.messages).toEqual(agent.items.slice(0, 3).map(({ role, content }) => ({ role, content })))
    const saved = fake.callsOf('agent_session_save').at(-1)?.args.session as Record<string, unknown>
    expect(saved.id).toBe(agent.sessionId)
    expect(saved.title).toBe(agent.title)
    expect(String(saved.updated)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect((saved.messages as unknown[]).length).toBe(4)
    expect([agent.streaming, agent.streamText]).toEqual([false, ''])
  })

  it('makes at most eight requests when every reply asks for a tool, and still saves', async () => {
    script([tool('list_dir', { path: '' })])
    fake.reply('list_dir', [])
    const agent = useAgentStore()
    await agent.run('loop')
    expect(chats()).toHaveLength(MAX_ITERATIONS)
    expect(agent.items).toHaveLength(1 + 2 * MAX_ITERATIONS)
    expect(agent.items.at(-1)?.content).toBe('[工具结果]\n（空目录）')
    expect(fake.callsOf('agent_session_save')).toHaveLength(1)
  })

  it('takes a job whose final event arrives before its id', async () => {
    fake.reply('agent_chat_stream', () => {
      fake.emit('agent-delta', { id: 7, text: 'fa' })
      fake.emit('agent-done', { id: 7, text: 'fast' })
      fake.emit('agent-done', { id: 8, text: 'someone else' })
      return 7
    })
    const agent = useAgentStore()
    await agent.run('hi')
    expect(agent.items.at(-1)).toEqual({ role: 'assistant', content: 'fast' })
  })

  it('ignores events of other jobs', async () => {
    script(['mine'])
    const agent = useAgentStore()
    const running = agent.run('hi')
    fake.emit('agent-error', { id: 999, error: 'not mine' })
    await running
    expect(agent.error).toBe('')
    expect(agent.items.at(-1)?.content).toBe('mine')
  })

  it.each([
    ['AI 服务返回 429：slow down', 'AI 服务返回 429：slow down'],
    ['', 'AI 请求失败'],
  ])('a stream error %j ends the run with %j', async (sent, shown) => {
    script([{ error: sent }])
    const agent = useAgentStore()
    await agent.run('q')
    expect(agent.error).toBe(shown)
    expect(agent.streaming).toBe(false)
  })

  it('an unknown tool is answered and the loop goes on', async () => {
    script([tool('format_disk', {}), 'ok'])
    const agent = useAgentStore()
    await agent.run('q')
    expect(agent.items[2].content).toBe('[工具结果]\n未知工具：format_disk')
    expect(chats()).toHaveLength(2)
  })
})

describe('command confirmation', () => {
  it('asks, runs the allowed command in the console and gives back its output', async () => {
    script([tool('run_command', { command: 'mvn -q package' }, '构建'), '构建成功。'])
    const agent = useAgentStore()
    const running = agent.run('build it')
    await vi.waitFor(() => expect(agent.pendingCommand).not.toBeNull())
    expect([agent.pendingCommand?.command, agent.pendingCommand?.thought]).toEqual(['mvn -q package', '构建'])
    agent.resolveCommand(true)
    expect(agent.pendingCommand).toBeNull()
    await vi.waitFor(() => expect(fake.callsOf('agent_run_command')).toHaveLength(1))
    fake.emit('console-output', { id: 1, line: 'BUILD SUCCESS', stderr: false })
    fake.emit('console-exit', { id: 1, code: 0 })
    await running
    expect(fake.callsOf('agent_run_command')[0].args).toEqual({ command: 'mvn -q package' })
    expect(agent.items[2].content).toBe('[工具结果]\n[exit code: 0]\nBUILD SUCCESS')
    expect(agent.items.at(-1)?.content).toBe('构建成功。')
  })

  it('feeds a refusal back and asks the model again', async () => {
    script([tool('run_command', { command: 'rm build' }), '好的，不执行。'])
    const agent = useAgentStore()
    const running = agent.run('clean')
    await vi.waitFor(() => expect(agent.pendingCommand).not.toBeNull())
    agent.resolveCommand(false)
    await running
    expect(fake.callsOf('agent_run_command')).toHaveLength(0)
    expect(agent.items[1].tool?.rejected).toBe(true)
    expect(agent.items[2].content).toBe('[工具结果]\n用户拒绝了该命令的执行。请调整方案或询问用户。')
    expect(chats()).toHaveLength(2)
  })

  it('a command the back end refuses becomes the tool result', async () => {
    script([tool('run_command', { command: 'RM -RF /' }), 'ok'])
    fake.fail('agent_run_command', '已拦截危险命令（递归强制删除）：RM -RF /')
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingCommand).not.toBeNull())
    agent.resolveCommand(true)
    await running
    expect(agent.items[2].content).toBe('[工具结果]\n工具执行出错：已拦截危险命令（递归强制删除）：RM -RF /')
  })
})

describe('stop', () => {
  it('cancels the stream in flight; the back end answer ends the step', async () => {
    script([{ stall: true }])
    const agent = useAgentStore()
    const running = agent.run('slow')
    await vi.waitFor(() => expect(agent._streamId).toBe(100))
    agent.stop()
    expect(fake.callsOf('agent_cancel').map((c) => c.args)).toEqual([{ id: 100 }])
    fake.emit('agent-error', { id: 100, error: '已取消' })
    await running
    expect([agent.error, agent.streaming, agent._streamId]).toEqual(['已取消', false, 0])
    expect(chats()).toHaveLength(1)
  })

  it('ends the step itself when the back end stays silent', async () => {
    script([{ stall: true }])
    const agent = useAgentStore()
    const running = agent.run('slow')
    await vi.waitFor(() => expect(agent._streamId).toBe(100))
    const t0 = Date.now()
    agent.stop()
    await running
    expect(Date.now() - t0).toBeLessThan(1500)
    expect(agent.error).toBe('已取消')
  })

  it('refuses a waiting command and makes no further request', async () => {
    script([tool('run_command', { command: 'sleep 100' }), 'never'])
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingCommand).not.toBeNull())
    agent.stop()
    await running
    expect(agent.pendingCommand).toBeNull()
    expect(agent.items[1].tool?.rejected).toBe(true)
    expect(chats()).toHaveLength(1)
    expect(fake.callsOf('agent_run_command')).toHaveLength(0)
  })

  it('a killed command whose exit is never reported still ends the run', async () => {
    script([tool('run_command', { command: 'sleep 100' }), 'never'])
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingCommand).not.toBeNull())
    agent.resolveCommand(true)
    await vi.waitFor(() => expect(useConsoleStore().running).toHaveLength(1))
    const t0 = Date.now()
    agent.stop()
    await running
    expect(Date.now() - t0).toBeLessThan(1500)
    expect(agent.items[2].content).toBe('[工具结果]\n[exit code: null]\n（无输出）')
    expect(chats()).toHaveLength(1)
  })

  it('kills the commands the run started', async () => {
    script([tool('run_command', { command: 'sleep 100' }), 'never'])
    fake.reply('agent_kill_command', ({ id }) => setTimeout(() => fake.emit('console-exit', { id, code: 143 }), 0))
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingCommand).not.toBeNull())
    agent.resolveCommand(true)
    await vi.waitFor(() => expect(useConsoleStore().running).toHaveLength(1))
    agent.stop()
    await running
    expect(fake.callsOf('agent_kill_command').map((c) => c.args)).toEqual([{ id: 1 }])
    expect(agent.items[2].content).toBe('[工具结果]\n[exit code: 143]\n（无输出）')
    expect(chats()).toHaveLength(1)
  })
})

describe('edit_file', () => {
  const edit = (args: Record<string, string>) => tool('edit_file', args, '改初值')

  it('shows the diff; applying writes over exactly the text it was made from', async () => {
    script([edit({ path: 'src/App.java', old: 'int x = 1;', new: 'int x = 2;' }), 'done'])
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingEdit).not.toBeNull())
    expect(agent.pendingEdit?.diff).toContain('-  int x = 1;\n+  int x = 2;')
    const before = files['src/App.java']
    agent.resolveEdit(true)
    await running
    expect(files['src/App.java']).toBe('class App {\n  int x = 2;\n}\n')
    expect(fake.callsOf('write_text_file')[0].args.expectedHash).toBe(await contentVersion(before))
    expect(agent.items[2].content).toBe('[工具结果]\n已应用')
    expect(agent.items[1].tool?.diff).toContain('+  int x = 2;')
  })

  it('a refused edit writes nothing and says so', async () => {
    script([edit({ path: 'src/App.java', old: 'int x = 1;', new: 'int x = 2;' }), 'ok'])
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingEdit).not.toBeNull())
    agent.resolveEdit(false)
    await running
    expect(fake.callsOf('write_text_file')).toHaveLength(0)
    expect(agent.items[2].content).toBe('[工具结果]\n用户拒绝了该修改。')
    expect(agent.items[1].tool?.rejected).toBe(true)
  })

  it.each([
    ['not found', { path: 'src/App.java', old: 'int y', new: '' }, /未找到 old/],
    ['found twice', { path: 'twice.txt', old: 'a', new: 'b' }, /出现了 2 次/],
  ])('an old text that is %s is reported without asking', async (_n, args, expected) => {
    script([edit(args), 'ok'])
    const agent = useAgentStore()
    await agent.run('x')
    expect(agent.pendingEdit).toBeNull()
    expect(agent.items[2].content).toMatch(expected)
  })

  it('creates a missing file from an empty old', async () => {
    script([edit({ path: 'docs/new.md', old: '', new: '# New\n' }), 'ok'])
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingEdit).not.toBeNull())
    agent.resolveEdit(true)
    await running
    expect(files['docs/new.md']).toBe('# New\n')
    expect(fake.callsOf('write_text_file')[0].args.expectedHash).toBeNull()
  })
})

describe('usage and the cap', () => {
  it('sums reported usage and estimates the rest', async () => {
    script([{ text: tool('list_dir', { path: '' }), usage: { input: 1000, output: 20 } }, { text: 'ok', usage: { input: 1100, output: 5 } }])
    fake.reply('list_dir', [])
    const agent = useAgentStore()
    await agent.run('x')
    expect(agent.usage).toEqual({ input: 2100, output: 25, estimated: false })
    script(['no usage reported'])
    await agent.run('y')
    expect(agent.usage.estimated).toBe(true)
    expect(agent.usage.output).toBe(25 + Math.ceil('no usage reported'.length / 4))
  })

  // The system prompt alone is about 420 tokens by the estimate; each request is estimated before it goes out.
  it('pauses before the request that would pass the cap; stopping there ends the run', async () => {
    useSettingsStore().data.agent_token_cap = 1500
    script([{ text: tool('list_dir', { path: '' }), usage: { input: 1100, output: 20 } }, 'never'])
    fake.reply('list_dir', [])
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingCap).not.toBeNull())
    expect(agent.pendingCap).toMatchObject({ used: 1120, cap: 1500 })
    expect(chats()).toHaveLength(1)
    agent.resolveCap(false)
    await running
    expect(chats()).toHaveLength(1)
    expect(agent.error).toContain('1500')
  })

  it('going on past the cap sends the request and asks again one cap later', async () => {
    useSettingsStore().data.agent_token_cap = 1500
    script([
      { text: tool('list_dir', { path: '' }), usage: { input: 1100, output: 20 } },
      { text: tool('list_dir', { path: '' }), usage: { input: 1100, output: 20 } },
      { text: tool('list_dir', { path: '' }), usage: { input: 1200, output: 20 } },
      'done',
    ])
    fake.reply('list_dir', [])
    const agent = useAgentStore()
    const running = agent.run('x')
    await vi.waitFor(() => expect(agent.pendingCap?.used).toBe(1120))
    agent.resolveCap(true)
    // 2240 used and about 470 asked for: within the second allowance of 3000, no question.
    await vi.waitFor(() => expect(chats()).toHaveLength(3))
    await vi.waitFor(() => expect(agent.pendingCap?.used).toBe(3460))
    agent.resolveCap(true)
    await running
    expect(chats()).toHaveLength(4)
    expect(agent.items.at(-1)?.content).toBe('done')
  })
})

describe('sessions', () => {
  it('new, load (tool records restored for display), delete of the current one', async () => {
    const agent = useAgentStore()
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_123)
    agent.newSession()
    vi.restoreAllMocks()
    expect([agent.sessionId, agent.title, agent.items]).toEqual(['s1700000000123', '', []])
    fake.reply('agent_session_load', {
      id: 'old',
      title: '旧会话',
      updated: '2026-01-02T03:04:05.006Z',
      messages: [
        { role: 'user', content: 'q' },
        { role: 'assistant', content: tool('run_command', { command: 'ls' }) },
        { role: 'user', content: '[工具结果]\n用户拒绝了该命令的执行。请调整方案或询问用户。' },
        { role: 'assistant', content: 'a' },
      ],
    })
    await agent.loadSession('old')
    expect([agent.sessionId, agent.title]).toEqual(['old', '旧会话'])
    expect(roles()).toEqual(['user', 'assistant:run_command', 'user', 'assistant'])
    expect(agent.items[1].tool?.rejected).toBe(true)
    await agent.deleteSession('old')
    expect(fake.callsOf('agent_session_delete')[0].args).toEqual({ id: 'old' })
    expect(agent.sessionId).not.toBe('old')
    expect(agent.items).toEqual([])
  })

  it('an untitled session is saved as "会话"; a failed list is empty', async () => {
    const agent = useAgentStore()
    await agent.saveSession()
    const saved = fake.callsOf('agent_session_save')[0].args.session as Record<string, unknown>
    expect(saved.title).toBe('会话')
    expect(String(saved.id)).toMatch(/^s\d+$/)
    fake.fail('agent_sessions_list', '尚未打开工作区')
    await agent.refreshSessions()
    expect(agent.sessions).toEqual([])
  })
})
