// The work journal's texts: the rules text with its placeholders, the day's
// material (notes and, in a git repository, the day's commits) and the
// prompts sent to the AI.

export const DEFAULT_RULES = ['## {{date}} 日志', '', '### 今日完成', '{{items}}', '', '### 明日计划', '', '### 备注'].join('\n')

export const MAX_NOTES = 15
export const NOTE_CHARS = 800
export const NO_NOTES = '(无笔记内容)'
export const COMMITS_HEADING = '### git 提交'
export const TEMPLATE_EXTENSIONS = ['.md', '.markdown', '.txt', '.skill']

export const GENERATE_SYSTEM =
  '你是日志生成助手。《生成规则》来自用户配置，可能是一份很长的公司规范或技能文档，必须逐条严格遵守，与用户素材冲突时以规则为准。规则中若已包含输出格式，按格式输出；输出纯 Markdown 正文，不要任何解释或代码块围栏。用户可以通过后续对话继续调整结果。'

export interface NoteText {
  path: string
  text: string
}

export interface DayCommit {
  hash: string
  time: string
  subject: string
  files: string[]
}

/** The first `n` characters (code points, so no character is cut in half). */
export function headChars(text: string, n: number): string {
  const chars = Array.from(text)
  return chars.length <= n ? text : chars.slice(0, n).join('')
}

export function commitsMaterial(commits: readonly DayCommit[]): string {
  const lines = [COMMITS_HEADING]
  for (const c of commits) {
    lines.push(`- ${c.time} ${c.subject} (${c.hash})`)
    for (const f of c.files) lines.push(`  - ${f}`)
  }
  return lines.join('\n')
}

/** The first 15 notes, 800 characters each, then the day's commits when there are any. */
export function buildMaterial(notes: readonly NoteText[], commits: readonly DayCommit[] = []): string {
  const parts = notes.slice(0, MAX_NOTES).map((n) => `### ${n.path}\n${headChars(n.text, NOTE_CHARS)}`)
  const material = parts.length ? parts.join('\n\n') : NO_NOTES
  return commits.length ? `${material}\n\n${commitsMaterial(commits)}` : material
}

/** "{{date}}" in any case becomes the day; "{{items}}" the material, else the material is appended. */
export function applyRules(rules: string, day: string, material: string): string {
  // Replacement callbacks: the material may hold "$&" and similar patterns.
  const dated = rules.replace(/\{\{date\}\}/gi, () => day)
  if (dated.includes('{{items}}')) return dated.split('{{items}}').join(material)
  return `${dated}\n\n当天编辑的素材：\n${material}`
}

export function generatePrompt(rulesFilled: string): string {
  return `《生成规则》\n${rulesFilled}`
}

export function followUpSystem(rules: string, journal: string): string {
  let text = `你是日志调整助手，必须继续遵守《生成规则》。\n《生成规则》：\n${rules}`
  if (journal) text += `\n\n当前生成的日志：\n${journal}\n`
  return `${text}根据用户的要求修改日志内容，直接输出修改后的完整日志，不要解释。`
}

/** The rules in force: the chosen template file's text, else the setting, else the built-in text. */
export function rulesText(templateText: string | null, setting: string): string {
  if (templateText !== null && templateText.trim()) return templateText
  if (setting.trim()) return setting
  return DEFAULT_RULES
}

/** A template's name: its file name without one of the template extensions, or null for other files. */
export function templateName(fileName: string): string | null {
  const lower = fileName.toLowerCase()
  const ext = TEMPLATE_EXTENSIONS.find((e) => lower.endsWith(e))
  return ext && fileName.length > ext.length ? fileName.slice(0, -ext.length) : null
}

export const STARTER_TEMPLATE = [
  '# 日志生成规则',
  '',
  '本文件的全部内容会作为《生成规则》发送给 AI。支持占位符：{{date}}（当天日期）和 {{items}}（当天编辑的素材）。',
  '',
  '## 输出格式',
  '',
  DEFAULT_RULES,
  '',
  '## 要求',
  '',
  '- 使用简体中文',
  '- 语气客观',
  '- 只输出 Markdown 正文',
  '',
].join('\n')
