import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { SYNTAX_VARIABLES } from './codeHighlight'

const css = fs.readFileSync(path.resolve(__dirname, '../../styles.css'), 'utf8')

/** The custom properties set in the first rule whose selector is `selector`. */
function variables(selector: string): Record<string, string> {
  const start = css.indexOf(selector + ' {')
  const body = css.slice(start, css.indexOf('}', start))
  return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]))
}

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
  const lin = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

describe('code highlight colours', () => {
  const dark = variables(':root')
  const light = { ...dark, ...variables(":root[data-theme='light']") }
  it.each([
    ['dark', dark],
    ['light', light],
  ])('every syntax colour of the %s theme reads at 4.5:1 on the editor and hover backgrounds', (_, theme) => {
    for (const name of SYNTAX_VARIABLES) {
      expect(theme[name], name).toMatch(/^#[0-9a-f]{6}$/i)
      for (const bg of ['--background-primary', '--bg-raised'])
        expect(contrast(theme[name], theme[bg]), `${name} on ${bg}`).toBeGreaterThanOrEqual(4.5)
    }
  })
})
