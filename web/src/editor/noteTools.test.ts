import { describe, expect, it } from 'vitest'
import { dailyContent, dailyName, dailyPath } from './daily'
import * as pp from './properties'
import { applyTemplate, templateFiles, templatesFolder } from './templates'

const now = new Date(2024, 2, 5, 9, 7, 3) // 2024-03-05 09:07:03 local

describe('templates and daily notes', () => {
  it('fills title, date and time ignoring case', () => {
    expect(applyTemplate('# {{Title}}\n{{DATE}} {{time}} {{title}} {{other}}', 'Plan $1', now)).toBe(
      '# Plan $1\n2024-03-05 09:07 Plan $1 {{other}}',
    )
  })

  it.each([
    [undefined, '2024-03-05'],
    ['', '2024-03-05'],
    ['YYYYMMDD-HHmmss', '20240305-090703'],
    ['DD.MM.YYYY 日记', '05.03.2024 日记'],
  ])('daily name from %j is %j', (format, name) => {
    expect(dailyName(format, now)).toBe(name)
  })

  it('places the daily note under the trimmed folder', () => {
    expect(dailyPath('/journal/days/', '2024-03-05')).toBe('journal/days/2024-03-05.md')
    expect(dailyPath('  ', 'x')).toBe('daily/x.md')
    expect(templatesFolder('/tpl/')).toBe('tpl')
    expect(templatesFolder('')).toBe('templates')
  })

  it('builds daily content from the template and the tag', () => {
    expect(dailyContent('---\ntags: work\n---\n# {{title}}\n', '2024-03-05', '#daily', now)).toBe(
      '---\ntags:\n  - work\n  - daily\n---\n# 2024-03-05\n',
    )
    expect(dailyContent(null, 'd', '', now)).toBe('')
    expect(dailyContent(null, 'd', 'journal', now)).toBe('---\ntags:\n  - journal\n---\n')
  })

  it('lists only markdown files as templates', () => {
    const entries = [
      { name: 'Meeting.md', path: 'templates/Meeting.md', is_dir: false },
      { name: 'sub', path: 'templates/sub', is_dir: true },
      { name: 'logo.png', path: 'templates/logo.png', is_dir: false },
    ]
    expect(templateFiles(entries)).toEqual([{ name: 'Meeting', path: 'templates/Meeting.md' }])
  })
})

describe('front-matter properties', () => {
  const note = '---\ntitle: Plan\nalias: Old Name\ntag: a, b\ndone: false\nmeta: {x: 1}\n---\nbody\n'

  it('reads aliases, tags split at commas and the other fields', () => {
    expect(pp.readProperties(note)).toEqual({
      ok: true,
      aliases: ['Old Name'],
      tags: ['a', 'b'],
      other: [
        ['title', 'Plan'],
        ['done', false],
        ['meta', { x: 1 }],
      ],
    })
    expect(pp.readProperties('no front matter').ok).toBe(true)
  })

  it('moves the singular key to the plural list when adding', () => {
    expect(pp.addTagToFrontMatter(note, '#c')).toBe(
      '---\ntitle: Plan\nalias: Old Name\ntags:\n  - a\n  - b\n  - c\ndone: false\nmeta:\n  x: 1\n---\nbody\n',
    )
    expect(pp.addAlias('---\naliases: [x]\n---\n', 'y')).toBe('---\naliases:\n  - x\n  - y\n---\n')
    expect(pp.addTagToFrontMatter('---\ntags: [a]\n---\n', 'a')).toBe('---\ntags:\n  - a\n---\n')
  })

  it('adds front matter to a note without it', () => {
    expect(pp.addTagToFrontMatter('# Hi\n', 'x')).toBe('---\ntags:\n  - x\n---\n# Hi\n')
  })

  it('removes aliases and tags', () => {
    expect(pp.removeTag('---\ntags: [a, b]\n---\nx', '#a')).toBe('---\ntags:\n  - b\n---\nx')
    expect(pp.removeAlias('---\naliases: [p, q]\n---\nx', 'q')).toBe('---\naliases:\n  - p\n---\nx')
  })

  it('types edited fields and deletes them', () => {
    let text = pp.addField('---\na: 1\n---\n', 'status')
    expect(text).toBe('---\na: 1\nstatus: ""\n---\n')
    text = pp.setField(text, 'status', 'true')
    expect(pp.readProperties(text).other).toEqual([
      ['a', 1],
      ['status', true],
    ])
    expect(pp.readProperties(pp.setField(text, 'a', '2.5')).other[0]).toEqual(['a', 2.5])
    expect(pp.readProperties(pp.setField(text, 'a', '12 apples')).other[0]).toEqual(['a', '12 apples'])
    expect(pp.deleteField(text, 'a')).toBe('---\nstatus: true\n---\n')
  })

  it('leaves a front matter that does not parse untouched', () => {
    const bad = '---\ntags: [a\n---\nbody'
    expect(pp.readProperties(bad).ok).toBe(false)
    expect(pp.addTagToFrontMatter(bad, 'x')).toBe(bad)
    expect(pp.setField(bad, 'k', 'v')).toBe(bad)
    expect(pp.readProperties('---\n- a list\n---\n').ok).toBe(false)
  })
})
