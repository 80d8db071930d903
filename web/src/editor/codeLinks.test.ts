import { describe, expect, it } from 'vitest'
import type { CodeLink } from '../api/types'
import { codeTarget, markCodeLinks } from './codeLinks'

function preview(html: string): HTMLDivElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

const code: Record<string, CodeLink> = {
  'UserService#findAll': { path: 'src/UserService.java', line: 6, kind: 'method', name: 'findAll' },
  'src/app/user.ts': { path: 'src/app/user.ts', line: 1, kind: 'file', name: 'user.ts' },
}

describe('code links in the preview', () => {
  it('asks once per target and marks only the unresolved links that name code', async () => {
    const root = preview(
      '<a class="internal-link is-unresolved" data-target="UserService" data-subpath="findAll">a</a>' +
        '<a class="internal-link is-unresolved" data-target="UserService" data-subpath="findAll">b</a>' +
        '<a class="internal-link is-unresolved" data-target="src/app/user.ts" data-subpath="">c</a>' +
        '<a class="internal-link is-unresolved" data-target="Nothing" data-subpath="">d</a>' +
        '<a class="internal-link" data-target="Plan" data-subpath="">e</a>',
    )
    const asked: string[] = []
    await markCodeLinks(root, async (t) => (asked.push(t), code[t] ?? null), () => true)
    expect(asked).toEqual(['UserService#findAll', 'src/app/user.ts', 'Nothing'])
    const [a, b, c, d, e] = Array.from(root.querySelectorAll('a'))
    for (const el of [a, b]) {
      expect(el.className).toBe('internal-link code-link')
      expect([el.dataset.codePath, el.dataset.codeLine]).toEqual(['src/UserService.java', '6'])
    }
    expect(c.dataset.codeLine).toBe('1')
    expect(d.className).toBe('internal-link is-unresolved')
    expect(e.dataset.codePath).toBeUndefined()
  })

  it('stops when a newer render took over, and a failed lookup is no code link', async () => {
    const root = preview('<a class="internal-link is-unresolved" data-target="UserService" data-subpath="findAll">a</a>')
    await markCodeLinks(root, async (t) => code[t] ?? null, () => false)
    expect(root.querySelector('a')!.dataset.codePath).toBeUndefined()
    await markCodeLinks(root, () => Promise.reject(new Error('no workspace')), () => true)
    expect(root.querySelector('a')!.className).toBe('internal-link is-unresolved')
  })

  it('joins the target and the subpath', () => {
    expect(codeTarget(preview('<a data-target="A" data-subpath="b">x</a>').querySelector('a')!)).toBe('A#b')
    expect(codeTarget(preview('<a data-target="A" data-subpath="">x</a>').querySelector('a')!)).toBe('A')
  })
})
