import { describe, expect, it } from 'vitest'
import { extractBlock, extractSection } from './extract'
import { splitFrontMatter } from './frontMatter'
import { makeResolver } from './linkResolve'
import { renderNote, type RenderContext } from './renderer'
import { slugify } from './slug'

const notes = [
  { path: 'Plan.md', title: 'Plan', aliases: [] },
  { path: 'dir/Goals.md', title: 'Goals', aliases: ['Aims'] },
]
const ctx: RenderContext = {
  resolve: makeResolver(notes),
  text: (key, vars) => `${key}:${vars?.sub ?? ''}`,
  assetUrl: (rel) => '/odxasset/vault/' + encodeURIComponent(rel),
}

function dom(md: string, c: RenderContext = ctx): HTMLElement {
  const div = document.createElement('div')
  div.innerHTML = renderNote(md, c)
  return div
}

describe('wiki links', () => {
  it('renders target, heading subpath and alias', () => {
    const a = dom('See [[Plan#Next Steps|the plan]] now').querySelector('a')!
    expect(a.className).toBe('internal-link')
    expect(a.textContent).toBe('the plan')
    expect(a.dataset.target).toBe('Plan')
    expect(a.dataset.subpath).toBe('Next Steps')
    expect(a.dataset.path).toBe('Plan.md')
  })

  it('labels by target and subpath, or the same-note text', () => {
    const links = [...dom('[[Goals#Intro]] [[#Local]] [[Aims]]').querySelectorAll('a')]
    expect(links.map((a) => a.textContent)).toEqual(['Goals#Intro', 'pv.self2:Local', 'Aims'])
    expect(links[2].dataset.path).toBe('dir/Goals.md')
  })

  it('marks links that do not resolve', () => {
    const a = dom('[[Nowhere]]').querySelector('a')!
    expect(a.className).toBe('internal-link is-unresolved')
  })

  it('needs the closing brackets on the same line and no "[" inside', () => {
    expect(dom('[[Plan\n]]').querySelector('.internal-link')).toBeNull()
    expect(dom('[[a[b]]').querySelector('.internal-link')).toBeNull()
    expect(dom('`[[Plan]]`').querySelector('.internal-link')).toBeNull()
  })

  it('turns an embed into an empty block with its target, outside any paragraph', () => {
    const root = dom('![[Plan#^b1]]')
    const embed = root.querySelector('.odx-embed') as HTMLElement
    expect(embed.dataset.target).toBe('Plan')
    expect(embed.dataset.subpath).toBe('^b1')
    expect(embed.innerHTML).toBe('')
    expect(root.querySelector('p')).toBeNull()
  })

  it('links notes as HTML files when exporting', () => {
    const a = dom('[[Goals#Big Idea|g]] [[Missing]]', { ...ctx, mode: 'export' }).querySelectorAll('a')
    expect(a[0].getAttribute('href')).toBe('dir/Goals.html#odx-h-big-idea')
    expect(a[1].getAttribute('href')).toBe('Missing.html')
  })
})

describe('tags and highlights', () => {
  it.each([
    ['#project', ['project']],
    ['x #a/b/ y', ['a/b']],
    ['(#in) 中文\u3000#标签', ['in', '标签']],
    ['#123 #2024x', ['2024x']],
    ['a#b c&#d', []],
    ['\\#escaped', []],
  ])('%j gives the tags %j', (md, tags) => {
    const found = [...dom(md).querySelectorAll('a.md-tag')].map((a) => (a as HTMLElement).dataset.tag)
    expect(found).toEqual(tags)
    for (const a of dom(md).querySelectorAll('a.md-tag')) expect(a.textContent).toBe('#' + (a as HTMLElement).dataset.tag)
  })

  it('treats a hash followed by a space as a heading, not a tag', () => {
    expect(dom('# Title').querySelector('h1')?.textContent).toBe('Title')
  })

  it('marks highlights on one line without "="', () => {
    const root = dom('==hot **stuff**==\n\n==x\ny==\n\n==a=b==')
    const marks = root.querySelectorAll('mark')
    expect(marks).toHaveLength(1)
    expect(marks[0].innerHTML).toBe('hot <strong>stuff</strong>')
  })

  it('exports tags as code and highlights as bold', () => {
    const root = dom('#tag ==hi==', { ...ctx, mode: 'export' })
    expect(root.querySelector('code')?.textContent).toBe('#tag')
    expect(root.querySelector('strong')?.textContent).toBe('hi')
  })
})

describe('blocks', () => {
  it('drops the front matter and numbers lines from the file start', () => {
    const root = dom('---\ntitle: x\n---\n# Head\n\ntext')
    expect(root.textContent).not.toContain('title')
    expect(root.querySelector('h1')?.getAttribute('data-line')).toBe('3')
  })

  it.each([
    ['  Hello   World ', 'hello-world'],
    ['C++ & Rust: 2024!', 'c--rust-2024'],
    ['中文 标题', '中文-标题'],
    ['snake_case-ok', 'snake_case-ok'],
    ['!!!', 'h'],
  ])('slug of %j is %j', (text, slug) => {
    expect(slugify(text)).toBe(slug)
  })

  it('gives headings their anchor and text', () => {
    const h = dom('## Next Steps').querySelector('h2')!
    expect(h.id).toBe('odx-h-next-steps')
    expect(h.dataset.heading).toBe('Next Steps')
  })

  it('serves vault images through the asset address and leaves web images alone', () => {
    const imgs = [...dom('![](/assets/a%20b.png) ![x](<img/Pasted image 1.png>) ![](https://x.org/i.png) ![](data:image/png;base64,AA==)').querySelectorAll('img')]
    expect(imgs.map((i) => i.getAttribute('src'))).toEqual([
      '/odxasset/vault/assets%2Fa%20b.png',
      '/odxasset/vault/img%2FPasted%20image%201.png',
      'https://x.org/i.png',
      'data:image/png;base64,AA==',
    ])
    expect(imgs.every((i) => i.getAttribute('loading') === 'lazy')).toBe(true)
  })

  it('gives task items a disabled check box', () => {
    const boxes = [...dom('- [ ] todo\n- [x] done\n- [X] also\n- plain [ ]').querySelectorAll('input')]
    expect(boxes.map((b) => [b.disabled, b.checked])).toEqual([
      [true, false],
      [true, true],
      [true, true],
    ])
    expect(dom('- [ ] todo').querySelector('li')?.textContent).toBe(' todo')
  })

  it('renders no raw HTML and links bare URLs', () => {
    const root = dom('<b>x</b> see https://example.org/a')
    expect(root.querySelector('b')).toBeNull()
    expect(root.querySelector('a')?.getAttribute('href')).toBe('https://example.org/a')
  })
})

describe('front matter and extraction', () => {
  it.each([
    ['---\na: 1\n---\nbody', 'a: 1\n', 'body', 3],
    ['\uFEFF---\r\na: 1\r\n... \r\nbody', 'a: 1\r\n', 'body', 3],
    ['---\na: 1\nno close', null, '---\na: 1\nno close', 0],
    ['--- \na: 1\n---\n', null, '--- \na: 1\n---\n', 0],
    ['---\n---\n', '', '', 2],
  ])('%j', (text, yaml, body, line) => {
    expect(splitFrontMatter(text)).toEqual({ yaml, body, bodyLine: line })
  })

  it('cuts a block to its paragraph without the marker', () => {
    const text = 'intro\n\nfirst line\nsecond ^b-1\nthird\n\nafter ^other'
    expect(extractBlock(text, 'b-1')).toBe('first line\nsecond\nthird')
    expect(extractBlock(text, 'nope')).toBeNull()
  })

  it('cuts a section up to the next heading of the same or higher level', () => {
    const text = '# A\na\n## Goals ##\ng\n### Sub\ns\n## Next\nn'
    expect(extractSection(text, '  goals ')).toBe('## Goals ##\ng\n### Sub\ns')
    expect(extractSection(text, 'A')).toBe(text)
    expect(extractSection(text, 'missing')).toBeNull()
  })
})

describe('block ids', () => {
  it.each([
    ['A paragraph ^intro-block', 'A paragraph', 'intro-block'],
    ['first line\nsecond line ^b2', 'first line\nsecond line', 'b2'],
    ['See [[Plan]] ^linked', 'See Plan', 'linked'],
    ['- item ^li', 'item', 'li'],
  ])('hide the marker in %j', (md, text, id) => {
    const root = dom(md)
    expect(root.textContent!.trim()).toBe(text)
    expect(root.querySelector(`[data-block="${id}"]`)).not.toBeNull()
  })

  it.each(['x^2 stays', 'a ^ b', 'code `x ^id`', '2^10'])('leave %j alone', (md) => {
    expect(dom(md).textContent).toContain('^')
  })
})
