import { describe, expect, it } from 'vitest'
import { makeResolver } from '../../markdown/linkResolve'
import { outgoingLinks } from './links'
import { kindBadge, noteOutline } from './outline'

describe('outline', () => {
  it('lists body headings with file lines, trailing hashes removed', () => {
    const text = '---\ntitle: x\n---\n# One #\ntext\n   ### Three\n####### seven\n#tag\n## Two ##  '
    expect(noteOutline(text)).toEqual([
      { level: 1, text: 'One', line: 3 },
      { level: 3, text: 'Three', line: 5 },
      { level: 2, text: 'Two', line: 8 },
    ])
  })

  it('badges code symbols by kind', () => {
    expect(['class', 'interface', 'enum', 'record', 'method', 'function', 'field', 'type'].map(kindBadge).join('')).toBe('CIERMFP?')
  })
})

describe('outgoing links', () => {
  it('keeps distinct targets labelled by alias, title or target', () => {
    const notes = [{ path: 'dir/Plan.md', title: 'Plan', aliases: ['Roadmap'] }]
    const links = [
      { target: 'roadmap', alias: null, line: 1 },
      { target: 'roadmap', alias: 'again', line: 2 },
      { target: 'Plan', alias: 'the plan', line: 3 },
      { target: 'Missing', alias: null, line: 4 },
      { target: '', alias: null, line: 5 },
    ]
    expect(outgoingLinks(links, makeResolver(notes), () => 'Plan')).toEqual([
      { target: 'roadmap', label: 'Plan', path: 'dir/Plan.md', line: 1 },
      { target: 'Plan', label: 'the plan', path: 'dir/Plan.md', line: 3 },
      { target: 'Missing', label: 'Missing', path: null, line: 4 },
    ])
  })
})
