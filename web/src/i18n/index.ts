// Text lookup: English when the language is "en", Chinese otherwise.
import { ref } from 'vue'
import { messages } from './messages'

export type Vars = Record<string, string | number>

const language = ref('zh')

export function setLanguage(lang: string): void {
  language.value = lang
}

export function currentLanguage(): string {
  return language.value
}

export function format(text: string, vars?: Vars): string {
  if (!vars) return text
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole,
  )
}

export function translate(lang: string, key: string, vars?: Vars): string {
  if (!Object.prototype.hasOwnProperty.call(messages, key)) return key
  const entry = messages[key]
  return format(lang === 'en' ? entry.en : entry.zh, vars)
}

/** Reactive in templates: reads the current language. */
export function t(key: string, vars?: Vars): string {
  return translate(language.value, key, vars)
}
