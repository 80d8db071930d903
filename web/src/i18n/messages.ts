// The text table: every key with its Chinese and English text, gathered from
// one file per group of the interface. "{name}" marks a placeholder filled in
// by t(key, { name: … }).
import { canvasCalendar } from './table/canvasCalendar'
import { agent } from './table/agent'
import { common } from './table/common'
import { devtools } from './table/devtools'
import { docs } from './table/docs'
import { editor } from './table/editor'
import { graph } from './table/graph'
import { links } from './table/links'
import { mcp } from './table/mcp'
import { panels } from './table/panels'
import { settings } from './table/settings'
import { shell } from './table/shell'
import type { Entry, Table } from './table/types'

export type { Entry }

function merge(...tables: Table[]): Table {
  const out: Table = Object.create(null)
  for (const table of tables) {
    for (const [key, entry] of Object.entries(table)) {
      if (key in out) throw new Error(`text key ${key} defined twice`)
      out[key] = entry
    }
  }
  return out
}

export const messages: Table = merge(common, shell, panels, settings, editor, docs, mcp, devtools, canvasCalendar, graph, links, agent)
