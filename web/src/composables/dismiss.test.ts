import { afterEach, describe, expect, it } from 'vitest'
import { effectScope, ref } from 'vue'
import { useDismiss } from './dismiss'

function setup() {
  document.body.innerHTML = '<button id="trigger">⋯</button><div id="popup"><input id="field"></div><button id="other">x</button>'
  const el = (id: string) => document.getElementById(id) as HTMLElement
  const open = ref(false)
  const inside = ref<HTMLElement | null>(el('popup'))
  const scope = effectScope()
  scope.run(() => useDismiss(() => open.value, () => (open.value = false), inside))
  el('trigger').focus()
  open.value = true
  el('field').focus()
  return { open, el, scope }
}

const press = (target: HTMLElement) => target.dispatchEvent(new Event('pointerdown', { bubbles: true }))
const key = (name: string) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }))

afterEach(() => (document.body.innerHTML = ''))

describe('dismissing a pop-up', () => {
  it('stays open for presses inside and other keys', () => {
    const { open, el, scope } = setup()
    press(el('field'))
    key('a')
    expect(open.value).toBe(true)
    scope.stop()
  })

  it('closes on Escape and gives focus back to the trigger', () => {
    const { open, el, scope } = setup()
    key('Escape')
    expect(open.value).toBe(false)
    expect(document.activeElement).toBe(el('trigger'))
    scope.stop()
  })

  it('closes on a press outside and leaves focus to that press', () => {
    const { open, el, scope } = setup()
    press(el('other'))
    expect(open.value).toBe(false)
    expect(document.activeElement).not.toBe(el('trigger'))
    // Closed: presses and keys no longer reach it.
    open.value = false
    key('Escape')
    scope.stop()
  })

  it('gives focus back when a choice inside closes it', () => {
    const { open, el, scope } = setup()
    open.value = false
    expect(document.activeElement).toBe(el('trigger'))
    scope.stop()
  })
})
