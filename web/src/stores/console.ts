// Runs of shell commands started for the agent and the run bar, with their
// live output. Output can arrive fast (hundreds of thousands of lines), so
// lines that arrive are only collected; at a frame, and no more often than
// every APPLY_MS (nobody reads a flood faster, and every redraw of the console
// costs the browser a layout and a repaint), they are added to their runs
// (which live outside Vue's deep reactivity) and views are told through
// `version`. An exit applies its run's collected lines first.
import { defineStore } from 'pinia'
import { computed, markRaw, ref, shallowRef } from 'vue'
import * as api from '../api/commands'
import { onConsoleExit, onConsoleOutput, type Unsubscribe } from '../api/events'
import { useUiStore } from './ui'

export interface ConsoleLine {
  line: string
  stderr: boolean
}

export type RunStatus = 'running' | 'done' | 'failed'

export interface ConsoleRun {
  id: number
  command: string
  startedAt: number
  status: RunStatus
  code: number | null
  lines: ConsoleLine[]
}

export interface RunOutcome {
  code: number | null
  tail: string
}

export const MAX_RUNS = 30
export const MAX_LINES = 2000
export const TAIL_LINES = 40
export const RESULT_TAIL_LINES = 60
export const EXIT_CHECK_MS = 2000
// Output of runs the page does not know yet (events can overtake the reply
// that names the run); kept for a few ids only.
const MAX_EARLY_RUNS = 8

export const CONSOLE_HEIGHT = { initial: 220, min: 80, max: 720 }

interface Early {
  lines: ConsoleLine[]
  exit?: { code: number | null }
}

function pushLine(lines: ConsoleLine[], line: ConsoleLine): void {
  lines.push(line)
  if (lines.length > MAX_LINES) lines.splice(0, lines.length - MAX_LINES)
}

/** Appends `more` to `lines`, keeping the last MAX_LINES; one trim for the whole batch. */
export function appendLines(lines: ConsoleLine[], more: readonly ConsoleLine[]): void {
  const from = Math.max(0, more.length - MAX_LINES)
  for (let i = from; i < more.length; i++) lines.push(more[i])
  if (lines.length > MAX_LINES) lines.splice(0, lines.length - MAX_LINES)
}

export function lastLines(run: ConsoleRun | undefined, n: number): string {
  if (!run) return ''
  return run.lines
    .slice(-n)
    .map((l) => l.line)
    .join('\n')
}

function statusOf(code: number | null): RunStatus {
  return code === 0 || code === null ? 'done' : 'failed'
}

export const APPLY_MS = 50

// Calls `fn` at the next frame with the frame's time.
const nextFrame: (fn: (now: number) => void) => void =
  typeof requestAnimationFrame === 'function'
    ? (fn) => requestAnimationFrame(fn)
    : (fn) => setTimeout(() => fn(performance.now()), 16)

export const useConsoleStore = defineStore('console', () => {
  const runs = shallowRef<ConsoleRun[]>([])
  /** Grows whenever runs or their lines change; views re-read the lines when it does. */
  const version = ref(0)
  const height = ref(CONSOLE_HEIGHT.initial)
  const byId = new Map<number, ConsoleRun>()
  const waiters = new Map<number, () => void>()
  const early = new Map<number, Early>()
  // Lines of known runs that arrived since the last frame.
  const arrived = new Map<ConsoleRun, ConsoleLine[]>()
  let framePending = false
  let appliedAt = -Infinity
  let subscriptions: Unsubscribe[] = []

  function changed(): void {
    version.value++
  }

  /** Adds the lines that arrived to their runs (all runs, or only `run`). */
  function applyArrived(run?: ConsoleRun): boolean {
    if (run) {
      const lines = arrived.get(run)
      if (!lines) return false
      arrived.delete(run)
      appendLines(run.lines, lines)
      return true
    }
    if (!arrived.size) return false
    for (const [r, lines] of arrived) appendLines(r.lines, lines)
    arrived.clear()
    return true
  }

  function changedNextFrame(): void {
    if (framePending) return
    framePending = true
    const atFrame = (now: number) => {
      if (now - appliedAt < APPLY_MS) return nextFrame(atFrame)
      framePending = false
      appliedAt = now
      if (applyArrived()) changed()
    }
    nextFrame(atFrame)
  }

  function earlyOf(id: number): Early {
    let e = early.get(id)
    if (!e) {
      e = { lines: [] }
      early.set(id, e)
      if (early.size > MAX_EARLY_RUNS) early.delete(early.keys().next().value as number)
    }
    return e
  }

  function onOutput(payload: unknown): void {
    const p = (payload ?? {}) as { id?: number; line?: string; stderr?: boolean }
    const id = Number(p.id ?? 0)
    const line = { line: String(p.line ?? ''), stderr: Boolean(p.stderr) }
    const run = byId.get(id)
    if (run) {
      let lines = arrived.get(run)
      if (!lines) arrived.set(run, (lines = []))
      lines.push(line)
      // Only the last MAX_LINES can be kept: a frame that comes late holds no more.
      if (lines.length >= 2 * MAX_LINES) lines.splice(0, lines.length - MAX_LINES)
      changedNextFrame()
    } else {
      pushLine(earlyOf(id).lines, line)
    }
  }

  function exited(run: ConsoleRun, code: number | null): void {
    applyArrived(run)
    run.code = code
    run.status = statusOf(code)
    changed()
    waiters.get(run.id)?.()
  }

  function onExit(payload: unknown): void {
    const p = (payload ?? {}) as { id?: number; code?: number | null }
    const id = Number(p.id ?? 0)
    const code = typeof p.code === 'number' ? p.code : null
    const run = byId.get(id)
    if (run) exited(run, code)
    else earlyOf(id).exit = { code }
  }

  function bindEvents(): void {
    if (subscriptions.length) return
    subscriptions = [onConsoleOutput(onOutput), onConsoleExit(onExit)]
  }

  function add(run: ConsoleRun): void {
    const kept = [...runs.value, run]
    while (kept.length > MAX_RUNS) {
      const dropped = kept.shift() as ConsoleRun
      byId.delete(dropped.id)
      arrived.delete(dropped)
    }
    byId.set(run.id, run)
    runs.value = kept
    changed()
  }

  /** Waits for the run's exit: its event, or the one check after 2 s that finds it ended. Resolves once. */
  function waitForExit(run: ConsoleRun): Promise<RunOutcome> {
    return new Promise((resolve) => {
      let open = true
      const finish = () => {
        if (!open) return
        open = false
        if (applyArrived(run)) changed()
        clearTimeout(check)
        waiters.delete(run.id)
        resolve({ code: run.code, tail: lastLines(run, RESULT_TAIL_LINES) })
      }
      const check = setTimeout(() => {
        if (run.status !== 'running') finish()
      }, EXIT_CHECK_MS)
      waiters.set(run.id, finish)
      if (run.status !== 'running') finish()
    })
  }

  /**
   * Starts `command`, shows the console and waits for the exit; gives the
   * code and the last 60 lines. `onStart` learns the run id at once.
   */
  async function run(command: string, onStart?: (id: number) => void): Promise<RunOutcome> {
    bindEvents()
    const id = await api.agentRunCommand(command)
    const run: ConsoleRun = markRaw({ id, command, startedAt: Date.now(), status: 'running', code: null, lines: [] })
    const before = early.get(id)
    early.delete(id)
    if (before) appendLines(run.lines, before.lines)
    add(run)
    useUiStore().consoleVisible = true
    onStart?.(id)
    if (before?.exit) exited(run, before.exit.code)
    return waitForExit(run)
  }

  /** Ends the wait for run `id` with what is known now (its exit may never be reported). */
  function release(id: number): void {
    waiters.get(id)?.()
  }

  async function kill(id: number): Promise<void> {
    await api.agentKillCommand(id)
  }

  async function killAll(): Promise<void> {
    await Promise.all(running.value.map((r) => kill(r.id).catch(() => {})))
  }

  /** Drops every run that has ended. */
  function clear(): void {
    const kept = runs.value.filter((r) => r.status === 'running')
    for (const r of runs.value) {
      if (r.status === 'running') continue
      byId.delete(r.id)
      arrived.delete(r)
    }
    runs.value = kept
    changed()
  }

  function setHeight(px: number): void {
    height.value = Math.min(CONSOLE_HEIGHT.max, Math.max(CONSOLE_HEIGHT.min, Math.round(px)))
  }

  const running = computed(() => {
    void version.value
    return runs.value.filter((r) => r.status === 'running')
  })

  /** The last 40 lines of the newest run. */
  const tail = computed(() => {
    void version.value
    return lastLines(runs.value[runs.value.length - 1], TAIL_LINES)
  })

  return { runs, version, height, running, tail, bindEvents, run, kill, killAll, release, clear, setHeight }
})
