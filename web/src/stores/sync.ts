// MCP file synchronisation as the page sees it: progress, last report, last error.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import * as api from '../api/commands'
import { errorText } from '../api/errors'
import { onMcpSyncDone, onMcpSyncError, onMcpSyncProgress, type Unsubscribe } from '../api/events'
import type { McpSyncResult } from '../api/types'
import { t } from '../i18n'

function count(list: unknown): number {
  return Array.isArray(list) ? list.length : 0
}

/** The report line and error text of a finished sync. */
export function summarize(result: Partial<McpSyncResult> | null | undefined): { report: string; error: string } {
  const r = result ?? {}
  const report = t('sy.done', {
    u: count(r.uploaded),
    d: count(r.downloaded),
    e: count(r.errors),
    l: Number(r.local_files ?? 0),
    r: Number(r.remote_files ?? 0),
  })
  const error = Array.isArray(r.errors) ? r.errors.slice(0, 5).join('\n') : ''
  return { report, error }
}

export const useSyncStore = defineStore('sync', () => {
  const running = ref(false)
  const message = ref('')
  const done = ref(0)
  const total = ref(0)
  const lastReport = ref('')
  const lastError = ref('')
  let subscriptions: Unsubscribe[] = []

  function init(): void {
    if (subscriptions.length) return
    subscriptions = [
      onMcpSyncProgress((payload) => {
        const p = (payload ?? {}) as { message?: string; done?: number; total?: number }
        running.value = true
        message.value = String(p.message ?? '')
        done.value = Number(p.done ?? 0)
        total.value = Number(p.total ?? 0)
      }),
      onMcpSyncDone((payload) => {
        running.value = false
        const { report, error } = summarize(payload as McpSyncResult)
        lastReport.value = report
        lastError.value = error
      }),
      onMcpSyncError((payload) => {
        running.value = false
        lastError.value = errorText(payload)
        lastReport.value = t('sy.fail')
      }),
    ]
  }

  function dispose(): void {
    for (const off of subscriptions) off()
    subscriptions = []
  }

  async function syncNow(): Promise<void> {
    if (running.value) return
    running.value = true
    message.value = t('sy.connecting')
    done.value = 0
    total.value = 0
    try {
      await api.mcpSync()
    } catch (error) {
      running.value = false
      lastError.value = errorText(error)
      lastReport.value = t('sy.fail')
    }
  }

  return { running, message, done, total, lastReport, lastError, init, dispose, syncNow }
})
