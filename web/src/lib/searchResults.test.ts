import { describe, expect, it } from 'vitest'
import { editorLine } from './lines'
import { rowJump } from './searchResults'

describe('search result jumps', () => {
  it('turn the back end\'s 1-based hit lines into the editor\'s 0-based lines', () => {
    expect(rowJump({ path: 'a.md', title: 'a', detail: '18: x', line: 18 })).toEqual({ line: 17 })
    expect(rowJump({ path: 'a.md', title: 'a', detail: '1: x', line: 1 })).toEqual({ line: 0 })
    expect(rowJump({ path: 'a.md', title: 'a', detail: '' })).toBeUndefined()
    expect([1, 18, 0].map(editorLine)).toEqual([0, 17, 0])
  })
})
