import { describe, expect, it } from 'vitest'
import { fillEmbeds, type EmbedContext } from './embeds'
import { makeResolver } from './linkResolve'
import { renderNote } from './renderer'

const files: Record<string, string> = {
  'A.md': 'in A ![[B]]',
  'B.md': 'in B ![[C]]',
  'C.md': 'in C ![[D]]',
  'D.md': 'in D ![[A]]',
  'Blocks.md': '---\ntags: [x]\n---\n# Top\nintro\n\nkeep this\nand this ^part\n\n## Later\nlater text',
  'Broken.md': '',
}
const notes = Object.keys(files).map((path) => ({ path, title: path.replace(/\.md$/, ''), aliases: [] }))

function context(extra: Partial<EmbedContext> = {}): EmbedContext {
  return {
    resolve: makeResolver(notes),
    text: (key, vars) => `${key}(${vars?.name ?? ''})`,
    assetUrl: (rel) => 'asset:' + rel,
    readNote: async (path) => {
      if (path === 'Broken.md') throw new Error('读取失败')
      return files[path]
    },
    ...extra,
  }
}

async function show(md: string, extra: Partial<EmbedContext> = {}): Promise<HTMLElement> {
  const root = document.createElement('div')
  root.innerHTML = renderNote(md, context(extra))
  await fillEmbeds(root, context(extra))
  return root
}

describe('embeds', () => {
  it('stops expanding at depth 3', async () => {
    const root = await show('![[A]]')
    const text = root.textContent!
    expect(text).toContain('in A')
    expect(text).toContain('in B')
    expect(text).toContain('in C')
    expect(text).not.toContain('in D')
    expect(root.querySelectorAll('.odx-embed[data-filled]')).toHaveLength(3)
  })

  it('shows a block or a section under a link titled by the note', async () => {
    const root = await show('![[Blocks#^part]]\n\n![[Blocks#later]]')
    const bodies = [...root.querySelectorAll('.odx-embed-body')].map((b) => b.textContent!.trim())
    expect(bodies[0]).toBe('keep this\nand this')
    expect(bodies[1]).toBe('Later\nlater text')
    expect(root.querySelector('.odx-embed-head a')?.textContent).toBe('Blocks')
  })

  it('shows images from the attachments folder, missing notes and read failures', async () => {
    const root = await show('![[pic.PNG]]\n\n![[img/x.webp]]\n\n![[Nowhere]]\n\n![[Broken]]', { attachmentsDir: '/media/' })
    expect([...root.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['asset:media/pic.PNG', 'asset:img/x.webp'])
    expect([...root.querySelectorAll('.odx-embed-missing')].map((m) => m.textContent)).toEqual([
      'pv.notFound(Nowhere)',
      'pv.readFail(Broken)',
    ])
  })

  it('exports an embed as the note body, or a quote when it is missing', async () => {
    const root = await show('![[B]]\n\n![[Gone#x]]', { mode: 'export' })
    expect(root.querySelector('.odx-embed-head')).toBeNull()
    expect(root.textContent).toContain('in B')
    expect(root.querySelector('blockquote')?.textContent).toBe('ex.embedMissing(Gone#x)')
  })

  it('serves embedded and linked images through the asset address when no other is given', async () => {
    const root = await show('![[assets/diagram.png]]\n\n![[pic.png]]\n\n![alt](assets/x.png)', { assetUrl: undefined })
    const srcs = [...root.querySelectorAll('img')].map((img) => img.getAttribute('src'))
    expect(srcs).toEqual([
      '/odxasset/vault/assets%2Fdiagram.png',
      '/odxasset/vault/assets%2Fpic.png',
      '/odxasset/vault/assets%2Fx.png',
    ])
  })
})
