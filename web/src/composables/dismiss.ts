// Closing a pop-up or dialog the way people expect: a press outside it or
// Escape closes it, and focus goes back to where it was when it opened
// (unless the press outside put it somewhere else).
import { onBeforeUnmount, watch, type Ref } from 'vue'

export function useDismiss(isOpen: () => boolean, close: () => void, inside: Ref<HTMLElement | null>): void {
  let returnTo: HTMLElement | null = null

  function onPointer(e: Event): void {
    const target = e.target as Node | null
    if (target && inside.value?.contains(target)) return
    returnTo = null // the press decides where focus goes
    close()
  }

  function onKey(e: KeyboardEvent): void {
    if (e.key !== 'Escape') return
    e.stopPropagation()
    e.preventDefault()
    close()
  }

  function listen(on: boolean): void {
    const method = on ? 'addEventListener' : 'removeEventListener'
    document[method]('pointerdown', onPointer, true)
    document[method]('keydown', onKey as EventListener, true)
  }

  watch(
    isOpen,
    (open, was) => {
      if (open === was) return
      if (open) {
        const active = document.activeElement
        returnTo = active instanceof HTMLElement && active !== document.body ? active : null
        listen(true)
        return
      }
      listen(false)
      const active = document.activeElement
      const lost = !active || active === document.body || !!inside.value?.contains(active)
      if (returnTo && lost && returnTo.isConnected) returnTo.focus()
      returnTo = null
    },
    { immediate: true, flush: 'sync' },
  )

  onBeforeUnmount(() => listen(false))
}
