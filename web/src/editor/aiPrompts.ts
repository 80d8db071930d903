// Prompts of the note AI dialog: a context header, the text between "<<<"
// and ">>>" lines, a blank line and the action's instruction.
export type AiAction = 'ask' | 'explain' | 'summarize' | 'translate' | 'polish' | 'continue'
export const AI_ACTIONS: AiAction[] = ['ask', 'explain', 'summarize', 'translate', 'polish', 'continue']

/** How much of a whole note is sent. */
export const NOTE_CONTEXT_CHARS = 30000

const INSTRUCTIONS: Record<Exclude<AiAction, 'ask'>, [string, string]> = {
  explain: ['请解释这段内容，讲清楚它在讲什么、关键概念和要点。', 'Please explain this content: what it is about, its key concepts and main points.'],
  summarize: ['请用要点（Markdown 无序列表）总结这段内容，控制在 8 条以内，每条一句话。', 'Please summarize this content as a Markdown bulleted list of at most 8 points, one sentence each.'],
  translate: ['请把这段内容翻译成简体中文（如果已是中文则翻译成英文），保持原有格式。', 'Please translate this content into Simplified Chinese (if it is already Chinese, into English), keeping its formatting.'],
  polish: ['请润色这段文字：保持原意，使表达更通顺清晰，直接输出润色后的全文，不要解释。', 'Please polish this text: keep its meaning, make it read more smoothly and clearly, and output only the polished text without explanations.'],
  continue: ['请顺着内容自然续写 2-3 段，风格与原文一致，直接输出续写内容。', 'Please continue this content naturally with 2-3 more paragraphs in the same style, and output only the continuation.'],
}

const SYSTEM_EN =
  'You are the AI assistant inside Ondrix, a note-taking app. Answer in English unless the note content is in another language. Output plain text or Markdown only.'
const SYSTEM_ZH = '你是 Ondrix 笔记软件里的 AI 助手。回答使用简体中文（除非笔记内容是其它语言），输出纯文本或 Markdown，不要输出无关内容。'

export function aiSystemPrompt(lang: string): string {
  return lang === 'en' ? SYSTEM_EN : SYSTEM_ZH
}

export function aiInstruction(action: AiAction, lang: string, question = ''): string {
  const en = lang === 'en'
  if (action === 'ask') {
    const q = question.trim()
    if (q) return (en ? 'My question: ' : '我的问题是：') + q
    return en ? 'Please analyze this content' : '请分析这段内容'
  }
  return INSTRUCTIONS[action][en ? 1 : 0]
}

/** The user prompt; `header` is the context header text in the current language. */
export function aiUserPrompt(header: string, context: string, instruction: string): string {
  return `${header}\n<<<\n${context}\n>>>\n\n${instruction}`
}
