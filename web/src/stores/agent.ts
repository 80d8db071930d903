// The coding agent: the conversation, the loop that asks the model for one
// step at a time and runs the tool it asks for, the user's consent to
// commands and edits, sessions, token usage and its cap, and a Stop that
// ends everything the run started.
import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import * as api from '../api/commands'
import { errorText } from '../api/errors'
import type { ChatMessage } from '../api/types'
import { onAgentDelta, onAgentDone, onAgentError, type Unsubscribe } from '../api/events'
import { editDiff, EDIT_TEXT, planEdit } from '../agent/editFile'
import { systemPrompt } from '../agent/systemPrompt'
import { extractToolRequest, type ToolRequest } from '../agent/toolRequest'
import { commandResult, runTool, TEXT } from '../agent/tools'
import { addStep, estimateTokens, NO_USAGE, passesCap, reportedUsage, type ReportedUsage, type Usage } from '../agent/usage'
import { contentVersion } from '../lib/contentVersion'
import { useConsoleStore } from './console'
import { useEditorStore } from './editor'
import { useSettingsStore } from './settings'
import { useUiStore } from './ui'
import { useVaultStore } from './vault'

export const MAX_ITERATIONS = 8
export const TITLE_CHARS = 24
export const UNTITLED = '会话'
export const CANCELLED = '已取消'
const STREAM_FAILED = 'AI 请求失败'
// How long Stop waits for the back end's "已取消" before ending the step itself.
export const STOP_GRACE_MS = 1000

export interface ToolRecord {
  name: string
  args: Record<string, string>
  result: string
  rejected: boolean
  /** The change an edit_file request proposed, as a unified diff. */
  diff?: string
}

export interface MessageItem {
  role: 'user' | 'assistant'
  content: string
  tool?: ToolRecord
}

export interface SessionSummary {
  id: string
  title: string
  updated: string
}

export interface PendingCommand {
  command: string
  thought: string
  resolve: (yes: boolean) => void
}

export interface PendingEdit {
  path: string
  thought: string
  diff: string
  resolve: (yes: boolean) => void
}

export interface PendingCap {
  used: number
  cap: number
  resolve: (goOn: boolean) => void
}

interface StepReply {
  text: string
  usage: ReportedUsage | null
}

type Final = { ok: true; reply: StepReply } | { ok: false; error: string }

interface Step {
  id: number
  settle: (final: Final) => void
}

export function newSessionId(): string {
  return `s${Date.now()}`
}

/** Items of a stored conversation, with the tool records its replies and results imply. */
export function itemsFromMessages(messages: { role: string; content: string }[]): MessageItem[] {
  const items: MessageItem[] = messages
    .filter((m) => m.role === 'user' || m.role === 'assistant')
    .map((m) => ({ role: m.role as 'user' | 'assistant', content: String(m.content ?? '') }))
  items.forEach((item, i) => {
    const next = items[i + 1]
    if (item.role !== 'assistant' || next?.role !== 'user' || !next.content.startsWith(TEXT.resultPrefix)) return
    const request = extractToolRequest(item.content)
    if (!request) return
    const result = next.content.slice(TEXT.resultPrefix.length)
    item.tool = {
      name: request.tool,
      args: request.args,
      result,
      rejected: result === TEXT.refused || result === EDIT_TEXT.refused,
    }
  })
  return items
}

export const useAgentStore = defineStore('agent', () => {
  const sessionId = ref('')
  const title = ref('')
  const items = ref<MessageItem[]>([])
  const sessions = ref<SessionSummary[]>([])
  const streaming = ref(false)
  const streamText = ref('')
  const error = ref('')
  const pendingCommand = shallowRef<PendingCommand | null>(null)
  const pendingEdit = shallowRef<PendingEdit | null>(null)
  const pendingCap = shallowRef<PendingCap | null>(null)
  const usage = ref<Usage>({ ...NO_USAGE })
  const _streamId = ref(0)

  // The step in flight; events of other jobs are ignored.
  let step: Step | null = null
  // While agent_chat_stream has not answered, its job's events may already
  // arrive: they are kept by id until the answer names the job.
  let awaitingId = false
  const early = new Map<number, { text: string; final?: Final }>()
  let stopped = false
  // Console runs the current agent run started; Stop kills them.
  let runIds: number[] = []
  // Tokens the session may use before the next pause; grows by the cap each time the user goes on.
  let allowance = 0
  let subscriptions: Unsubscribe[] = []

  function earlyOf(id: number) {
    let e = early.get(id)
    if (!e) early.set(id, (e = { text: '' }))
    return e
  }

  function onDelta(payload: unknown): void {
    const p = (payload ?? {}) as { id?: number; text?: string }
    const id = Number(p.id ?? 0)
    const text = String(p.text ?? '')
    if (step && id === step.id) streamText.value += text
    else if (awaitingId) earlyOf(id).text += text
  }

  function onFinal(id: number, final: Final): void {
    if (step && id === step.id) step.settle(final)
    else if (awaitingId) earlyOf(id).final = final
  }

  function bindEvents(): void {
    if (subscriptions.length) return
    subscriptions = [
      onAgentDelta(onDelta),
      onAgentDone((payload) => {
        const p = (payload ?? {}) as { id?: number; text?: string }
        onFinal(Number(p.id ?? 0), { ok: true, reply: { text: String(p.text ?? ''), usage: reportedUsage(payload) } })
      }),
      onAgentError((payload) => {
        const p = (payload ?? {}) as { id?: number; error?: string }
        onFinal(Number(p.id ?? 0), { ok: false, error: String(p.error ?? '') || STREAM_FAILED })
      }),
    ]
  }

  /** Sends the conversation and waits for the job's final text. */
  async function streamStep(messages: ChatMessage[], system: string): Promise<StepReply> {
    bindEvents()
    early.clear()
    awaitingId = true
    let id: number
    try {
      id = await api.agentChatStream(messages, system)
    } finally {
      awaitingId = false
    }
    const before = early.get(id)
    early.clear()
    if (stopped) {
      void api.agentCancel(id).catch(() => {})
      throw new Error(CANCELLED)
    }
    return new Promise<StepReply>((resolve, reject) => {
      const current: Step = {
        id,
        settle: (final) => {
          if (step !== current) return
          step = null
          _streamId.value = 0
          if (final.ok) resolve(final.reply)
          else reject(new Error(final.error))
        },
      }
      step = current
      _streamId.value = id
      if (before) {
        streamText.value += before.text
        if (before.final) current.settle(before.final)
      }
    })
  }

  function ask<T>(set: (resolve: (answer: T) => void) => void): Promise<T> {
    return new Promise<T>((resolve) => set(resolve))
  }

  function resolveCommand(yes: boolean): void {
    const pending = pendingCommand.value
    pendingCommand.value = null
    pending?.resolve(yes)
  }

  function resolveEdit(yes: boolean): void {
    const pending = pendingEdit.value
    pendingEdit.value = null
    pending?.resolve(yes)
  }

  function resolveCap(goOn: boolean): void {
    const pending = pendingCap.value
    pendingCap.value = null
    pending?.resolve(goOn)
  }

  async function commandTool(request: ToolRequest, record: ToolRecord): Promise<void> {
    const command = request.args.command ?? ''
    const yes = await ask<boolean>((resolve) => (pendingCommand.value = { command, thought: request.thought, resolve }))
    if (!yes || stopped) {
      record.result = TEXT.refused
      record.rejected = true
      return
    }
    try {
      const console = useConsoleStore()
      const outcome = await console.run(command, (id) => {
        runIds.push(id)
        if (stopped) void console.kill(id).catch(() => {})
      })
      record.result = commandResult(outcome.code, outcome.tail)
    } catch (e) {
      record.result = TEXT.failed + errorText(e)
    }
  }

  async function editTool(request: ToolRequest, record: ToolRecord): Promise<void> {
    const path = request.args.path ?? ''
    try {
      const editor = useEditorStore()
      // Unsaved text of an open tab is the file's text as the user sees it.
      await editor.flushAll()
      const exists = path ? await api.pathExists(path) : false
      const content = exists ? await api.readTextFile(path) : null
      const plan = planEdit(path, content, request.args.old ?? '', request.args.new ?? '')
      if (!plan.ok) {
        record.result = plan.result
        return
      }
      record.diff = editDiff(plan.path, plan.before, plan.after)
      const diff = record.diff
      const yes = await ask<boolean>((resolve) => (pendingEdit.value = { path, thought: request.thought, diff, resolve }))
      if (!yes || stopped) {
        record.result = EDIT_TEXT.refused
        record.rejected = true
        return
      }
      // Written only over the text the diff was made from.
      const version = plan.before === null ? null : await contentVersion(plan.before)
      await api.writeTextFile(path, plan.after, version)
      await editor.refreshFromDisk([path])
      record.result = EDIT_TEXT.applied
    } catch (e) {
      record.result = TEXT.failed + errorText(e)
    }
  }

  async function useTool(request: ToolRequest): Promise<ToolRecord> {
    const record: ToolRecord = { name: request.tool, args: request.args, result: '', rejected: false }
    if (request.tool === 'run_command') await commandTool(request, record)
    else if (request.tool === 'edit_file') await editTool(request, record)
    else record.result = await runTool(request.tool, request.args)
    return record
  }

  /** Whether the next request may go out; past the cap the user decides. */
  async function withinCap(requestText: string): Promise<boolean> {
    const cap = Number(useSettingsStore().data.agent_token_cap) || 0
    if (cap <= 0) return true
    if (allowance <= 0) allowance = cap
    const next = estimateTokens(requestText)
    if (!passesCap(usage.value, next, allowance)) return true
    const used = usage.value.input + usage.value.output
    const goOn = await ask<boolean>((resolve) => (pendingCap.value = { used, cap, resolve }))
    if (!goOn || stopped) {
      if (!stopped) error.value = `已达到本会话的 token 上限（${cap}），已暂停。`
      return false
    }
    while (passesCap(usage.value, next, allowance)) allowance += cap
    return true
  }

  async function buildSystem(): Promise<string> {
    const vault = useVaultStore()
    let rules = ''
    if (vault.opened) rules = await api.readTextFile('AGENTS.md').catch(() => '')
    return systemPrompt(vault.opened ? vault.root : null, rules)
  }

  async function run(text: string): Promise<void> {
    if (streaming.value) return
    streaming.value = true
    error.value = ''
    streamText.value = ''
    stopped = false
    runIds = []
    if (items.value.length === 0) title.value = Array.from(text).slice(0, TITLE_CHARS).join('')
    items.value.push({ role: 'user', content: text })
    try {
      const system = await buildSystem()
      for (let i = 0; i < MAX_ITERATIONS && !stopped; i++) {
        const messages = items.value.map(({ role, content }) => ({ role, content }))
        const requestText = system + messages.map((m) => m.content).join('')
        if (!(await withinCap(requestText))) break
        const reply = await streamStep(messages, system)
        usage.value = addStep(usage.value, reply.usage, requestText, reply.text)
        const request = extractToolRequest(reply.text)
        if (!request) {
          items.value.push({ role: 'assistant', content: reply.text })
          break
        }
        const tool = await useTool(request)
        items.value.push({ role: 'assistant', content: reply.text, tool })
        items.value.push({ role: 'user', content: TEXT.resultPrefix + tool.result })
        streamText.value = ''
      }
    } catch (e) {
      error.value = errorText(e)
    } finally {
      await saveSession()
      streaming.value = false
      streamText.value = ''
    }
  }

  /** Ends the run: cancels the stream, refuses what waits for the user, kills the commands it started. */
  function stop(): void {
    if (!streaming.value) return
    stopped = true
    const current = step
    if (current) {
      void api.agentCancel(current.id).catch(() => {})
      // The back end answers with "已取消"; should that not come, the step ends anyway.
      setTimeout(() => current.settle({ ok: false, error: CANCELLED }), STOP_GRACE_MS)
    }
    resolveCommand(false)
    resolveEdit(false)
    resolveCap(false)
    const console = useConsoleStore()
    for (const id of runIds) {
      void console.kill(id).catch(() => {})
      // An exit that is never reported (a dropped event stream) must not keep the run waiting.
      setTimeout(() => console.release(id), STOP_GRACE_MS)
    }
  }

  function resetConversation(id: string): void {
    sessionId.value = id
    title.value = ''
    items.value = []
    error.value = ''
    usage.value = { ...NO_USAGE }
    allowance = 0
  }

  function newSession(): void {
    stop()
    resetConversation(newSessionId())
  }

  async function refreshSessions(): Promise<void> {
    try {
      const list = await api.agentSessionsList()
      sessions.value = Array.isArray(list) ? (list as SessionSummary[]) : []
    } catch {
      sessions.value = []
    }
  }

  async function loadSession(id: string): Promise<void> {
    stop()
    try {
      const doc = (await api.agentSessionLoad(id)) as { id: string; title: string; messages: { role: string; content: string }[] }
      resetConversation(doc.id)
      title.value = doc.title
      items.value = itemsFromMessages(doc.messages ?? [])
    } catch (e) {
      error.value = errorText(e)
    }
  }

  async function saveSession(): Promise<void> {
    if (!sessionId.value) sessionId.value = newSessionId()
    try {
      await api.agentSessionSave({
        id: sessionId.value,
        title: title.value || UNTITLED,
        updated: new Date().toISOString(),
        messages: items.value.map(({ role, content }) => ({ role, content })),
      })
    } catch {
      return // a failed save is not the user's concern mid-task; the next run saves again
    }
    await refreshSessions()
  }

  async function deleteSession(id: string): Promise<void> {
    try {
      await api.agentSessionDelete(id)
    } catch (e) {
      error.value = errorText(e)
    }
    if (id === sessionId.value) newSession()
    await refreshSessions()
  }

  /** Shows the right-hand panel on its AI tab. */
  function openPanel(): void {
    const ui = useUiStore()
    ui.view = 'editor'
    ui.rightVisible = true
    ui.rightTab = 'ai'
  }

  return {
    sessionId, title, items, sessions, streaming, streamText, error, pendingCommand, pendingEdit, pendingCap,
    usage, _streamId,
    bindEvents, run, stop, newSession, loadSession, saveSession, deleteSession, refreshSessions,
    resolveCommand, resolveEdit, resolveCap, openPanel,
  }
})
