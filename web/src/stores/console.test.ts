import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '../api/transport'
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport'
import { APPLY_MS, EXIT_CHECK_MS, MAX_LINES, MAX_RUNS, useConsoleStore } from './console'
import { useUiStore } from './ui'

let fake: FakeTransport
let nextId = 0

beforeEach(() => {
  setActivePinia(createPinia())
  fake = installFakeTransport()
  nextId = 0
  fake.reply('agent_run_command', () => ++nextId)
})
afterEach(() => {
  setTransport(null)
  vi.useRealTimers()
})

const out = (id: number, line: string, stderr = false) => fake.emit('console-output', { id, line, stderr })
const exit = (id: number, code: number | null) => fake.emit('console-exit', { id, code })
const frame = () => new Promise((r) => setTimeout(r, 40))

describe('console store', () => {
  it('runs a command, shows the console and gives back the code and the last 60 lines', async () => {
    const con = useConsoleStore()
    con.bindEvents()
    const started: number[] = []
    const done = con.run('mvn -v', (id) => started.push(id))
    await Promise.resolve()
    await Promise.resolve()
    expect(started).toEqual([1])
    expect(useUiStore().consoleVisible).toBe(true)
    for (let i = 1; i <= 70; i++) out(1, `line ${i}`, i % 10 === 0)
    exit(1, 2)
    const outcome = await done
    expect(outcome.code).toBe(2)
    expect(outcome.tail.split('\n')).toEqual(Array.from({ length: 60 }, (_, i) => `line ${i + 11}`))
    expect(con.runs[0]).toMatchObject({ id: 1, command: 'mvn -v', status: 'failed', code: 2 })
    expect(con.runs[0].lines[0]).toEqual({ line: 'line 1', stderr: false })
    expect(con.runs[0].lines[9]).toEqual({ line: 'line 10', stderr: true })
    await frame()
    expect(con.tail.split('\n')).toHaveLength(40)
    expect(con.tail.split('\n')[39]).toBe('line 70')
  })

  it('keeps output and an exit that arrive before the command answers', async () => {
    const con = useConsoleStore()
    con.bindEvents()
    fake.reply('agent_run_command', () => {
      out(1, 'early')
      exit(1, null)
      return 1
    })
    const outcome = await con.run('echo early')
    expect(outcome).toEqual({ code: null, tail: 'early' })
    expect(con.runs[0].status).toBe('done')
  })

  it('keeps 30 runs and 2000 lines per run, oldest first out', async () => {
    const con = useConsoleStore()
    con.bindEvents()
    for (let i = 0; i < MAX_RUNS + 2; i++) void con.run(`run ${i + 1}`)
    await vi.waitFor(() => expect(con.runs).toHaveLength(MAX_RUNS))
    expect(con.runs[0].command).toBe('run 3')
    for (let i = 0; i < MAX_LINES + 5; i++) out(32, `l${i}`)
    const newest = con.runs[MAX_RUNS - 1]
    await frame()
    expect(newest.lines).toHaveLength(MAX_LINES)
    expect(newest.lines[0].line).toBe('l5')
    // Lines of a dropped run go nowhere.
    out(1, 'late')
    expect(con.runs.every((r) => r.lines.every((l) => l.line !== 'late'))).toBe(true)
  })

  it('resolves the wait once: the exit event first, the 2-second check finds it settled', async () => {
    vi.useFakeTimers()
    const con = useConsoleStore()
    con.bindEvents()
    const settled = vi.fn()
    const done = con.run('make').then(settled)
    await vi.advanceTimersByTimeAsync(0)
    exit(1, 0)
    exit(1, 0)
    await vi.advanceTimersByTimeAsync(EXIT_CHECK_MS + 10)
    await done
    expect(settled).toHaveBeenCalledTimes(1)
    expect(settled).toHaveBeenCalledWith({ code: 0, tail: '' })
  })

  it('the 2-second check leaves a running command waiting', async () => {
    vi.useFakeTimers()
    const con = useConsoleStore()
    con.bindEvents()
    const settled = vi.fn()
    void con.run('server').then(settled)
    await vi.advanceTimersByTimeAsync(EXIT_CHECK_MS * 3)
    expect(settled).not.toHaveBeenCalled()
    exit(1, 143)
    await vi.advanceTimersByTimeAsync(0)
    expect(settled).toHaveBeenCalledWith({ code: 143, tail: '' })
  })

  it('adds lines arriving at full speed once per frame, keeping the last 2000', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => frames.push(fn))
    try {
      const con = useConsoleStore()
      con.bindEvents()
      void con.run('seq 1 200000')
      await vi.waitFor(() => expect(con.runs).toHaveLength(1))
      const run = con.runs[0]
      const before = con.version
      // Two frames' worth of output, the second far more than a run keeps.
      for (let i = 1; i <= 300; i++) out(1, `a${i}`)
      expect(frames).toHaveLength(1) // one frame asked for, not one per line
      expect(run.lines).toHaveLength(0) // nothing applied between frames
      frames.shift()!(0)
      expect(run.lines.map((l) => l.line)).toEqual(Array.from({ length: 300 }, (_, i) => `a${i + 1}`))
      expect(con.version).toBe(before + 1)
      for (let i = 1; i <= 50_000; i++) out(1, `b${i}`, i % 2 === 0)
      expect(frames).toHaveLength(1)
      // A frame sooner than APPLY_MS after the last one leaves the lines for a later frame.
      frames.shift()!(APPLY_MS - 1)
      expect(run.lines).toHaveLength(300)
      expect(con.version).toBe(before + 1)
      expect(frames).toHaveLength(1)
      frames.shift()!(APPLY_MS)
      expect(run.lines).toHaveLength(MAX_LINES)
      expect(run.lines[0]).toEqual({ line: 'b48001', stderr: false })
      expect(run.lines[MAX_LINES - 1]).toEqual({ line: 'b50000', stderr: true })
      expect(con.version).toBe(before + 2)
      // A frame with nothing new changes nothing.
      out(2, 'unknown run')
      expect(frames).toHaveLength(0)
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('an exit applies the lines that came before it, without waiting for a frame', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => frames.push(fn))
    try {
      const con = useConsoleStore()
      con.bindEvents()
      const done = con.run('make')
      await vi.waitFor(() => expect(con.runs).toHaveLength(1))
      for (let i = 1; i <= 3000; i++) out(1, `l${i}`)
      exit(1, 0)
      const outcome = await done
      expect(outcome.tail.split('\n')).toEqual(Array.from({ length: 60 }, (_, i) => `l${i + 2941}`))
      expect(con.runs[0].lines).toHaveLength(MAX_LINES)
      expect(con.runs[0].status).toBe('done')
      frames.shift()!(0) // the frame finds nothing left to add
      expect(con.runs[0].lines.at(-1)?.line).toBe('l3000')
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('kills running runs and clears ended ones', async () => {
    const con = useConsoleStore()
    con.bindEvents()
    void con.run('a')
    void con.run('b')
    void con.run('c')
    await vi.waitFor(() => expect(con.runs).toHaveLength(3))
    exit(2, 0)
    await con.killAll()
    expect(fake.callsOf('agent_kill_command').map((c) => c.args.id)).toEqual([1, 3])
    con.clear()
    expect(con.runs.map((r) => r.id)).toEqual([1, 3])
    expect(con.running.map((r) => r.id)).toEqual([1, 3])
  })
})
