export interface Entry {
  zh: string
  en: string
}

export type Table = Record<string, Entry>
