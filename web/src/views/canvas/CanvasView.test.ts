// The board component against an in-memory back end: what it writes and when.
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, nextTick, type App } from 'vue'
import { setTransport } from '../../api/transport'
import { CANVAS_CHANGED_EVENT } from '../../app/startup'
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport'
import { useUiStore } from '../../stores/ui'
import CanvasView from './CanvasView.vue'

const BOARD = JSON.stringify({
  nodes: [{ id: 'a', type: 'text', x: 0, y: 0, width: 200, height: 100, text: 'A', custom: 1 }],
  edges: [],
  extra: true,
})

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) {
    await Promise.resolve()
    await nextTick()
  }
}

describe('canvas view', () => {
  let fake: FakeTransport
  let app: App
  let host: HTMLElement

  beforeEach(async () => {
    vi.useFakeTimers()
    fake = installFakeTransport()
    fake.reply('read_text_file', () => BOARD)
    const pinia = createPinia()
    setActivePinia(pinia)
    useUiStore().openCanvas('boards/b.canvas')
    host = document.createElement('div')
    document.body.appendChild(host)
    app = createApp(CanvasView).use(pinia)
    app.mount(host)
    await settle()
  })

  afterEach(() => {
    app.unmount()
    host.remove()
    setTransport(null)
    vi.useRealTimers()
  })

  it('draws the board and saves an added text card 400 ms after the change', async () => {
    expect(host.querySelector('[data-node-id="a"]')).not.toBeNull()
    ;(host.querySelector('[data-testid="canvas-add-text"]') as HTMLButtonElement).click()
    await settle()
    vi.advanceTimersByTime(399)
    expect(fake.callsOf('write_text_file')).toHaveLength(0)
    vi.advanceTimersByTime(1)
    await settle()
    const [write] = fake.callsOf('write_text_file')
    expect(write.args.path).toBe('boards/b.canvas')
    const saved = JSON.parse(String(write.args.content))
    expect(saved.extra).toBe(true)
    expect(saved.nodes[0]).toEqual(JSON.parse(BOARD).nodes[0])
    expect(Object.keys(saved.nodes[1])).toEqual(['id', 'type', 'x', 'y', 'width', 'height', 'text'])
  })

  it('types into a text card and saves 500 ms after typing stops', async () => {
    ;(host.querySelector('[data-testid="canvas-add-text"]') as HTMLButtonElement).click()
    await settle()
    vi.advanceTimersByTime(400)
    await settle()
    const area = host.querySelector('[data-testid="canvas-text"]') as HTMLTextAreaElement
    area.value = 'hello'
    area.dispatchEvent(new Event('input'))
    vi.advanceTimersByTime(499)
    expect(fake.callsOf('write_text_file')).toHaveLength(1)
    vi.advanceTimersByTime(1)
    await settle()
    const writes = fake.callsOf('write_text_file')
    expect(writes).toHaveLength(2)
    expect(JSON.parse(String(writes[1].args.content)).nodes[1].text).toBe('hello')
  })

  it('ignores its own change event for 1.5 s, then reloads on the next one', async () => {
    ;(host.querySelector('[data-testid="canvas-add-node"]') as HTMLButtonElement).click()
    vi.advanceTimersByTime(400)
    await settle()
    const reads = () => fake.callsOf('read_text_file').length
    const before = reads()
    window.dispatchEvent(new CustomEvent(CANVAS_CHANGED_EVENT, { detail: 'boards/b.canvas' }))
    await settle()
    expect(reads()).toBe(before)
    vi.advanceTimersByTime(1500)
    window.dispatchEvent(new CustomEvent(CANVAS_CHANGED_EVENT, { detail: 'other.canvas' }))
    await settle()
    expect(reads()).toBe(before)
    window.dispatchEvent(new CustomEvent(CANVAS_CHANGED_EVENT, { detail: 'boards/b.canvas' }))
    await settle()
    expect(reads()).toBe(before + 1)
  })

  it('keeps the card being edited when a change event finds the file as it wrote it', async () => {
    fake.reply('read_text_file', () => String(fake.callsOf('write_text_file').at(-1)?.args.content ?? BOARD))
    ;(host.querySelector('[data-testid="canvas-add-text"]') as HTMLButtonElement).click()
    vi.advanceTimersByTime(400)
    await settle()
    vi.advanceTimersByTime(1500)
    window.dispatchEvent(new CustomEvent(CANVAS_CHANGED_EVENT, { detail: 'boards/b.canvas' }))
    await settle()
    expect(host.querySelector('[data-testid="canvas-text"]')).not.toBeNull()
  })

  it('does not let a reload read before a local change undo that change', async () => {
    let answer: (text: string) => void = () => {}
    fake.reply('read_text_file', () => new Promise<string>((resolve) => (answer = resolve)))
    window.dispatchEvent(new CustomEvent(CANVAS_CHANGED_EVENT, { detail: 'boards/b.canvas' }))
    await settle()
    ;(host.querySelector('[data-testid="canvas-add-text"]') as HTMLButtonElement).click()
    answer(JSON.stringify({ nodes: [], edges: [] }))
    await settle()
    expect(host.querySelectorAll('[data-node-id]')).toHaveLength(2)
    expect(host.querySelector('[data-testid="canvas-text"]')).not.toBeNull()
  })
})
