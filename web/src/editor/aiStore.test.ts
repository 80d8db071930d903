import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setTransport } from '../api/transport'
import { setLanguage } from '../i18n'
import { useAiStore } from '../stores/ai'
import { useEditorStore } from '../stores/editor'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { AI_ACTIONS, aiInstruction } from './aiPrompts'

let fake: FakeTransport

beforeEach(async () => {
  setActivePinia(createPinia())
  setLanguage('zh')
  fake = installFakeTransport()
    .reply('read_text_file', () => 'x'.repeat(30010))
    .reply('ai_chat', ({ prompt }) => `reply to ${String(prompt).length}`)
})

afterEach(() => {
  setLanguage('zh')
  setTransport(null)
})

describe('note AI dialog', () => {
  it('sends a selection with its header, the fences and the instruction', async () => {
    const ai = useAiStore()
    ai.openWith('选中的文字')
    await ai.run('summarize')
    expect(fake.callsOf('ai_chat')[0].args).toEqual({
      prompt: '以下是我笔记中选中的一段内容：\n<<<\n选中的文字\n>>>\n\n请用要点（Markdown 无序列表）总结这段内容，控制在 8 条以内，每条一句话。',
      system: '你是 Ondrix 笔记软件里的 AI 助手。回答使用简体中文（除非笔记内容是其它语言），输出纯文本或 Markdown，不要输出无关内容。',
    })
    expect(ai.result).toMatch(/^reply to /)
    expect(ai.running).toBe(false)
  })

  it('sends the first 30000 characters of the whole note, in English when chosen', async () => {
    setLanguage('en')
    await useEditorStore().openNote('a.md')
    const ai = useAiStore()
    ai.openWith('', '  why?  ')
    await ai.run('ask')
    const { prompt, system } = fake.callsOf('ai_chat')[0].args as { prompt: string; system: string }
    expect(prompt.startsWith('Here is my whole note:\n<<<\n' + 'x'.repeat(30000) + '\n>>>\n\n')).toBe(true)
    expect(prompt.endsWith('My question: why?')).toBe(true)
    expect(system).toBe(
      'You are the AI assistant inside Ondrix, a note-taking app. Answer in English unless the note content is in another language. Output plain text or Markdown only.',
    )
  })

  it('refuses empty content and shows a failed call', async () => {
    const ai = useAiStore()
    ai.openWith('')
    await ai.run('explain')
    expect(ai.error).not.toBe('')
    expect(fake.callsOf('ai_chat')).toHaveLength(0)
    fake.fail('ai_chat', '未配置 AI API Key，请到 设置 → AI 中填写')
    ai.openWith('text')
    await ai.run('polish')
    expect(ai.error).toBe('未配置 AI API Key，请到 设置 → AI 中填写')
  })

  it('has the instructions of all six actions', () => {
    expect(AI_ACTIONS.map((a) => aiInstruction(a, 'zh'))).toEqual([
      '请分析这段内容',
      '请解释这段内容，讲清楚它在讲什么、关键概念和要点。',
      '请用要点（Markdown 无序列表）总结这段内容，控制在 8 条以内，每条一句话。',
      '请把这段内容翻译成简体中文（如果已是中文则翻译成英文），保持原有格式。',
      '请润色这段文字：保持原意，使表达更通顺清晰，直接输出润色后的全文，不要解释。',
      '请顺着内容自然续写 2-3 段，风格与原文一致，直接输出续写内容。',
    ])
    expect(aiInstruction('ask', 'en')).toBe('Please analyze this content')
  })

  it('translates the same way in both languages: into Simplified Chinese, or into English when already Chinese', () => {
    expect(aiInstruction('translate', 'en')).toMatch(/^Please translate this content into Simplified Chinese \(if it is already Chinese, into English\)/)
  })
})
