import { describe, expect, it } from 'vitest'
import { makeResolver } from '../../markdown/linkResolve'
import { outgoingLinks } from './links'
import { kindBadge, noteOutline, outlineKind } from './outline'

describe('outline', () => {
  it('lists body headings with file lines, trailing hashes removed', () => {
    const text = '---\ntitle: x\n---\n# One #\ntext\n   ### Three\n####### seven\n#tag\n## Two ##  '
    expect(noteOutline(text)).toEqual([
      { level: 1, text: 'One', line: 3 },
      { level: 3, text: 'Three', line: 5 },
      { level: 2, text: 'Two', line: 8 },
    ])
  })

  it.each([
    ['', 'none'],
    ['Plan.md', 'headings'],
    ['src/Main.java', 'symbols'],
    ['assets/diagram.png', 'none'],
    ['notes.txt', 'none'],
    ['archive.zip', 'none'],
  ])('outlines %j as %s', (path, kind) => {
    expect(outlineKind(path)).toBe(kind)
  })

  it('badges code symbols by kind', () => {
    expect(['class', 'interface', 'enum', 'record', 'method', 'function', 'field', 'type'].map(kindBadge).join('')).toBe('CIERMFP?')
  })
})

describe('outgoing links', () => {
  it('lists each linked note once, attachments as files, labelled by alias, title or target', () => {
    const notes = [{ path: 'dir/Plan.md', title: 'Plan', aliases: ['Roadmap'] }]
    const links = [
      { target: 'roadmap', alias: null, line: 1 },
      { target: 'roadmap', alias: 'again', line: 2 },
      { target: 'Plan', alias: 'the plan', line: 3 },
      { target: 'Missing', alias: null, line: 4 },
      { target: 'missing ', alias: null, line: 5 },
      { target: '', alias: null, line: 6 },
      { target: 'assets/diagram.png', alias: null, line: 7, embed: true },
      { target: 'pic.png', alias: null, line: 8, embed: true },
      { target: 'docs/spec.pdf', alias: null, line: 9, embed: true },
      { target: 'assets/diagram.png', alias: null, line: 10, embed: true },
      { target: 'v1.2', alias: null, line: 11 },
    ]
    expect(outgoingLinks(links, makeResolver(notes), () => 'Plan')).toEqual([
      { target: 'roadmap', label: 'Plan', path: 'dir/Plan.md', line: 1, attachment: false },
      { target: 'Missing', label: 'Missing', path: null, line: 4, attachment: false },
      { target: 'assets/diagram.png', label: 'diagram.png', path: 'assets/diagram.png', line: 7, attachment: true },
      { target: 'pic.png', label: 'pic.png', path: 'assets/pic.png', line: 8, attachment: true },
      { target: 'docs/spec.pdf', label: 'spec.pdf', path: 'docs/spec.pdf', line: 9, attachment: true },
      { target: 'v1.2', label: 'v1.2', path: null, line: 11, attachment: false },
    ])
  })
})
