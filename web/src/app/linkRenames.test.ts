import { describe, expect, it } from 'vitest'
import { confirmationText, linkCount } from './linkRenames'

describe('rename confirmation', () => {
  it('counts links and the notes they are in, and asks nothing when none change', () => {
    const plan = {
      new_path: 'Ideas.md',
      changed: [
        { path: 'a.md', links: 2 },
        { path: 'b.md', links: 1 },
        { path: 'Ideas.md', links: 0 },
      ],
      skipped: [],
    }
    expect(linkCount(plan)).toBe(3)
    expect(confirmationText(plan)).toMatch(/2\D+3|3\D+2/)
    expect(confirmationText({ new_path: 'x.md', changed: [], skipped: [] })).toBeNull()
  })
})
