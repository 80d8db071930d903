import { defineStore } from 'pinia'
import { ref } from 'vue'
import * as api from '../api/commands'
import type { AppSettings } from '../api/types'
import { setLanguage as setTextLanguage } from '../i18n'

export function defaultSettings(): AppSettings {
  return {
    theme: 'dark',
    attachments_dir: 'assets',
    templates_dir: 'templates',
    daily_dir: 'daily',
    daily_format: 'YYYY-MM-DD',
    daily_template: null,
    daily_tag: '',
    last_vault: null,
    mcp_configs: [],
    active_mcp: null,
    sync_interval_minutes: 0,
    css_snippets: [],
    ai_provider: 'openai',
    ai_base_url: 'https://api.openai.com/v1',
    ai_api_key: '',
    ai_model: 'gpt-4o-mini',
    language: 'zh',
    font_scale: 'sm',
    log_template: '',
    log_templates_dir: 'log-templates',
    log_template_name: '',
    jdk_path: '',
    maven_path: '',
    node_path: '',
    git_path: '',
    confirm_link_updates: true,
    agent_token_cap: 0,
  }
}

const FONT_SCALES: Record<string, number> = { xs: 0.85, sm: 0.925, md: 1, lg: 1.1, xl: 1.2 }
const FALLBACK_FONT_SCALE = 0.925

export function fontScaleFactor(scale: string): number {
  return Object.prototype.hasOwnProperty.call(FONT_SCALES, scale)
    ? FONT_SCALES[scale]
    : FALLBACK_FONT_SCALE
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' &&
    window.matchMedia('(prefers-reduced-motion: reduce)').matches
}

type ViewTransitionDocument = Document & {
  startViewTransition?: (update: () => void) => unknown
}

function applyTheme(theme: string, animate: boolean): void {
  const value = theme === 'light' ? 'light' : 'dark'
  const root = document.documentElement
  if (root.dataset.theme === value) return
  const update = () => {
    root.dataset.theme = value
  }
  const doc = document as ViewTransitionDocument
  if (animate && typeof doc.startViewTransition === 'function' && !prefersReducedMotion()) {
    doc.startViewTransition(update)
  } else {
    update()
  }
}

function applyLanguage(lang: string): void {
  document.documentElement.dataset.lang = lang
  document.documentElement.lang = lang === 'en' ? 'en' : 'zh-CN'
  setTextLanguage(lang)
}

function applyFontScale(scale: string): void {
  document.documentElement.style.setProperty('--font-scale', String(fontScaleFactor(scale)))
}

export const useSettingsStore = defineStore('settings', () => {
  const loaded = ref(false)
  const data = ref<AppSettings>(defaultSettings())
  const configDir = ref('')
  const snippetsDir = ref('')

  let initializing: Promise<void> | null = null
  let dirsLoaded: Promise<void> = Promise.resolve()

  /** The folders shown in the settings dialog; start-up does not wait for them. */
  async function loadDirs(): Promise<void> {
    try {
      const dirs = await api.getConfigDirs()
      configDir.value = dirs?.config_dir ?? ''
      snippetsDir.value = dirs?.snippets_dir ?? ''
    } catch (error) {
      console.warn('config folders could not be read', error)
    }
  }

  async function load(): Promise<void> {
    try {
      const stored = await api.getSettings()
      data.value = {
        ...defaultSettings(),
        ...(typeof stored === 'object' && stored !== null ? stored : {}),
      }
    } catch (error) {
      console.warn('settings could not be read; using the defaults', error)
      data.value = defaultSettings()
    }
    // Asked after the settings so it takes no connection from the requests a
    // page start sends at once.
    dirsLoaded = loadDirs()
    applyTheme(data.value.theme, false)
    applyLanguage(data.value.language)
    applyFontScale(data.value.font_scale)
    loaded.value = true
  }

  /** Loads the settings once; later calls share the first load. */
  function init(): Promise<void> {
    if (!initializing) initializing = load()
    return initializing
  }

  /** Resolves once the configuration folders are in (after `init`). */
  function dirsReady(): Promise<void> {
    return (initializing ?? Promise.resolve()).then(() => dirsLoaded)
  }

  /** Saves the whole record; rejects with the back end's message. */
  async function persist(): Promise<void> {
    await api.saveSettings({ ...data.value })
  }

  async function persistQuietly(): Promise<void> {
    try {
      await persist()
    } catch (error) {
      console.error('settings could not be saved', error)
    }
  }

  async function setTheme(theme: string): Promise<void> {
    data.value.theme = theme
    applyTheme(theme, true)
    await persistQuietly()
  }

  function toggleTheme(): Promise<void> {
    return setTheme(data.value.theme === 'light' ? 'dark' : 'light')
  }

  async function setLanguage(lang: string): Promise<void> {
    data.value.language = lang
    applyLanguage(lang)
    await persistQuietly()
  }

  async function setFontScale(scale: string): Promise<void> {
    data.value.font_scale = scale
    applyFontScale(scale)
    await persistQuietly()
  }

  return {
    loaded,
    data,
    configDir,
    snippetsDir,
    init,
    dirsReady,
    persist,
    setTheme,
    toggleTheme,
    setLanguage,
    setFontScale,
  }
})
