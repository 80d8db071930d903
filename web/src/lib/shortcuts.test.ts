import { describe, expect, it } from 'vitest'
import { shortcutOf, type KeyLike } from './shortcuts'

function key(spec: string, extra: Partial<KeyLike> = {}): KeyLike {
  const parts = spec.split('+')
  const k = parts.pop()!
  const code = /^[a-z]$/i.test(k) ? `Key${k.toUpperCase()}` : k === ',' ? 'Comma' : k
  return {
    key: k, code,
    ctrlKey: parts.includes('Ctrl'), metaKey: parts.includes('Meta'),
    altKey: parts.includes('Alt'), shiftKey: parts.includes('Shift'),
    ...extra,
  }
}

describe('keyboard shortcuts', () => {
  const cases: [string, string | null][] = [
    ['Ctrl+e', 'cycleMode'],
    ['Meta+e', 'cycleMode'],
    ['Ctrl+Tab', 'nextTab'],
    ['Ctrl+Shift+Tab', 'prevTab'],
    ['Ctrl+w', 'closeTab'],
    ['Ctrl+Alt+n', 'newNote'],
    ['Ctrl+Alt+Shift+n', 'searchSymbol'],
    ['Ctrl+n', 'searchClass'],
    ['Ctrl+p', 'searchFile'],
    ['Ctrl+Shift+f', 'searchContent'],
    ['Ctrl+d', 'dailyNote'],
    ['Ctrl+g', 'toggleGraph'],
    ['Ctrl+,', 'openSettings'],
    ['Ctrl+s', 'save'],
    ['e', null],
    ['Ctrl+f', null],
    ['Ctrl+Shift+s', null],
  ]
  it.each(cases)('%s → %s', (spec, action) => {
    expect(shortcutOf(key(spec))).toBe(action)
  })

  it('reads the physical key when Alt changes the character', () => {
    expect(shortcutOf(key('Ctrl+Alt+n', { key: 'ñ' }))).toBe('newNote')
  })
})
