// The note AI dialog: opened with a selection or the whole note, runs one of
// six actions through `ai_chat` and offers the answer for copying,
// inserting or replacing the selection.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import * as api from '../api/commands'
import { aiInstruction, aiSystemPrompt, aiUserPrompt, NOTE_CONTEXT_CHARS, type AiAction } from '../editor/aiPrompts'
import { insertIntoNote } from '../editor/noteActions'
import { raise } from '../editor/pageEvents'
import { currentLanguage, t } from '../i18n'
import { useEditorStore } from './editor'

export const useAiStore = defineStore('ai', () => {
  const open = ref(false)
  const selection = ref('')
  const prompt = ref('')
  const result = ref('')
  const running = ref(false)
  const error = ref('')
  let runId = 0

  /** Opens the dialog on `text` when given (a selection), else on the whole active note. */
  function openWith(text = '', question = ''): void {
    selection.value = text
    prompt.value = question
    result.value = ''
    error.value = ''
    open.value = true
  }

  function close(): void {
    open.value = false
    running.value = false
    runId++
  }

  function context(): string {
    if (selection.value) return selection.value
    return useEditorStore().content.slice(0, NOTE_CONTEXT_CHARS)
  }

  async function run(action: AiAction): Promise<void> {
    const text = context()
    error.value = ''
    result.value = ''
    if (!text.trim()) {
      error.value = t('ai.noContent')
      return
    }
    const lang = currentLanguage()
    const header = t(selection.value ? 'ai.ctxSel' : 'ai.ctxNote')
    const user = aiUserPrompt(header, text, aiInstruction(action, lang, prompt.value))
    const id = ++runId
    running.value = true
    try {
      const reply = await api.aiChat(user, aiSystemPrompt(lang))
      if (id === runId) result.value = reply
    } catch (err) {
      if (id === runId) error.value = String(err)
    } finally {
      if (id === runId) running.value = false
    }
  }

  function insertResult(): void {
    if (result.value) insertIntoNote('\n' + result.value + '\n')
  }

  function replaceSelection(): void {
    if (result.value && selection.value) raise('odx-replace-selection', result.value)
  }

  async function copyResult(): Promise<void> {
    try {
      await navigator.clipboard.writeText(result.value)
    } catch (err) {
      error.value = String(err)
    }
  }

  return { open, selection, prompt, result, running, error, openWith, close, run, insertResult, replaceSelection, copyResult }
})
