// Front-matter properties: reading aliases, tags and other fields, and the
// edits of the properties panel and the tag adder. Every edit re-writes the
// front matter as YAML between "---" lines, followed by the body; a front
// matter that does not parse is never touched.
import YAML from 'yaml'
import { splitFrontMatter } from '../markdown/frontMatter'

export type Fields = Record<string, unknown>

export interface Properties {
  /** False when the front matter does not parse as one YAML mapping. */
  ok: boolean
  aliases: string[]
  tags: string[]
  /** Every other field, in order. */
  other: [string, unknown][]
}

interface Parsed {
  data: Fields
  body: string
}

/** The front matter as a record (empty when there is none); null when it does not parse. */
export function parseFrontMatter(text: string): Parsed | null {
  const { yaml, body } = splitFrontMatter(text)
  if (yaml === null) return { data: {}, body: text }
  try {
    const value: unknown = YAML.parse(yaml)
    if (value === null || value === undefined) return { data: {}, body }
    if (typeof value !== 'object' || Array.isArray(value)) return null
    return { data: value as Fields, body }
  } catch {
    return null
  }
}

export function writeFrontMatter(data: Fields, body: string): string {
  const yaml = Object.keys(data).length ? YAML.stringify(data) : ''
  return `---\n${yaml}---\n${body}`
}

/** A property value as a list: a text is split at commas, a list keeps its text items. */
function asList(value: unknown, splitText: boolean): string[] {
  if (value === null || value === undefined) return []
  if (Array.isArray(value)) return value.filter((v) => v !== null && typeof v !== 'object').map((v) => String(v).trim()).filter(Boolean)
  if (typeof value === 'string') return (splitText ? value.split(',') : [value]).map((s) => s.trim()).filter(Boolean)
  if (typeof value === 'number' || typeof value === 'boolean') return [String(value)]
  return []
}

const ALIAS_KEYS = ['aliases', 'alias']
const TAG_KEYS = ['tags', 'tag']

function listOf(data: Fields, keys: string[], splitText: boolean): string[] {
  const key = keys.find((k) => k in data)
  return key ? asList(data[key], splitText) : []
}

export function readProperties(text: string): Properties {
  const parsed = parseFrontMatter(text)
  if (!parsed) return { ok: false, aliases: [], tags: [], other: [] }
  const { data } = parsed
  return {
    ok: true,
    aliases: listOf(data, ALIAS_KEYS, false),
    tags: listOf(data, TAG_KEYS, true),
    other: Object.entries(data).filter(([k]) => !ALIAS_KEYS.includes(k) && !TAG_KEYS.includes(k)),
  }
}

/** A typed field value: "true"/"false" become booleans, numeric text a number. */
export function fieldValue(raw: string): unknown {
  const t = raw.trim()
  if (t === 'true') return true
  if (t === 'false') return false
  if (t !== '' && /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t)) return Number(t)
  return raw
}

function edit(text: string, change: (data: Fields) => void): string {
  const parsed = parseFrontMatter(text)
  if (!parsed) return text
  const data = { ...parsed.data }
  change(data)
  return writeFrontMatter(data, parsed.body)
}

// Stores a list under the plural key, dropping the singular one; the plural
// key keeps its place when present.
function setList(data: Fields, [plural, singular]: string[], list: string[]): void {
  if (!(plural in data) && singular in data) {
    const entries = Object.entries(data).map(([k, v]) => (k === singular ? [plural, list] : [k, v]))
    for (const k of Object.keys(data)) delete data[k]
    Object.assign(data, Object.fromEntries(entries))
    return
  }
  delete data[singular]
  data[plural] = list
}

function bareTag(tag: string): string {
  return tag.trim().replace(/^#+/, '')
}

export const addAlias = (text: string, alias: string) =>
  alias.trim()
    ? edit(text, (d) => {
        const list = listOf(d, ALIAS_KEYS, false)
        if (!list.includes(alias.trim())) list.push(alias.trim())
        setList(d, ALIAS_KEYS, list)
      })
    : text

export const removeAlias = (text: string, alias: string) =>
  edit(text, (d) => setList(d, ALIAS_KEYS, listOf(d, ALIAS_KEYS, false).filter((a) => a !== alias)))

/** Adds a tag (a leading "#" dropped) to the front matter's `tags` list. */
export function addTagToFrontMatter(text: string, tag: string): string {
  const bare = bareTag(tag)
  if (!bare) return text
  return edit(text, (d) => {
    const list = listOf(d, TAG_KEYS, true)
    if (!list.includes(bare)) list.push(bare)
    setList(d, TAG_KEYS, list)
  })
}

export const removeTag = (text: string, tag: string) =>
  edit(text, (d) => setList(d, TAG_KEYS, listOf(d, TAG_KEYS, true).filter((t) => t !== bareTag(tag))))

export const addField = (text: string, name: string) =>
  name.trim() ? edit(text, (d) => (name.trim() in d ? undefined : void (d[name.trim()] = ''))) : text

export const setField = (text: string, name: string, raw: string) => edit(text, (d) => void (d[name] = fieldValue(raw)))

export const deleteField = (text: string, name: string) => edit(text, (d) => void delete d[name])
