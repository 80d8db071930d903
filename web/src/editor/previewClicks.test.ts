import { describe, expect, it } from 'vitest'
import { jumpFor, previewAction } from './previewClicks'

function anchor(html: string): HTMLAnchorElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div.querySelector('a')!
}

const resolve = (t: string) => (t === 'Plan' ? { path: 'a/Plan.md' } : null)

describe('preview clicks', () => {
  it.each([
    ['<a class="internal-link" data-target="" data-subpath="Goals">x</a>', { kind: 'local', subpath: 'Goals' }],
    ['<a class="internal-link" data-target="Plan" data-subpath="^b1">x</a>', { kind: 'open', path: 'a/Plan.md', subpath: '^b1' }],
    ['<a class="internal-link" data-target="X" data-subpath="" data-path="x/X.md">x</a>', { kind: 'open', path: 'x/X.md', subpath: '' }],
    ['<a class="internal-link is-unresolved" data-target="New Idea" data-subpath="">x</a>', { kind: 'create', name: 'New Idea' }],
    ['<a class="internal-link code-link" data-target="Svc" data-subpath="run" data-code-path="src/Svc.java" data-code-line="12">x</a>', { kind: 'code', path: 'src/Svc.java', line: 12 }],
    ['<a class="md-tag" data-tag="proj/a">#proj/a</a>', { kind: 'tag', tag: 'proj/a' }],
    ['<a href="https://example.org/x">x</a>', { kind: 'external', url: 'https://example.org/x' }],
    ['<a href="#odx-h-intro">x</a>', { kind: 'local', subpath: 'odx-h-intro' }],
    ['<a href="file:///etc/passwd">x</a>', { kind: 'none' }],
  ])('%s', (html, action) => {
    expect(previewAction(anchor(html), resolve)).toEqual(action)
  })

  it('jumps to a block line or a heading anchor', () => {
    const lines = (id: string) => (id === 'b1' ? 7 : null)
    expect(jumpFor('^b1', lines)).toEqual({ line: 7 })
    expect(jumpFor('^nope', lines)).toBeNull()
    expect(jumpFor('Next Steps', lines)).toEqual({ anchor: 'odx-h-next-steps' })
    expect(jumpFor('', lines)).toBeNull()
  })
})
