import { describe, expect, it } from 'vitest'
import { fileIconKind } from './fileIcons'

describe('file icons', () => {
  it.each([
    ['pom.xml', 'package'],
    ['sub/module/pom.xml', 'package'],
    ['build.gradle', 'package'],
    ['app/build.gradle.kts', 'package'],
    ['other.xml', 'code'],
    ['settings.gradle', 'text'],
    ['Notes/Plan.md', 'note'],
    ['board.canvas', 'canvas'],
    ['links.graph', 'graph'],
    ['assets/diagram.PNG', 'image'],
    ['src/Main.java', 'code'],
    ['README.txt', 'text'],
    ['archive.zip', 'file'],
  ])('%s shows the %s icon', (path, kind) => {
    expect(fileIconKind(path)).toBe(kind)
  })

  it('shows folders open or closed', () => {
    expect(fileIconKind('src', { open: false })).toBe('folder')
    expect(fileIconKind('src', { open: true })).toBe('folder-open')
  })
})
