import { describe, expect, it } from 'vitest'
import type { DepNode } from '../api/devtools'
import { conflictCount, directDependencyOf, markPaths, treeRows } from './depTree'
import { diffLines } from './diffLines'

function dep(gav: string, children: DepNode[] = [], conflict: string | null = null): DepNode {
  const [group, artifact, version] = gav.split(':')
  return { gav, group, artifact, version, scope: '', depth: 0, conflict_with: conflict, children }
}

// app -> httpclient -> (httpcore, commons-logging); app -> junit -> hamcrest; app -> spring -> commons-logging
const root = dep('com.acme:app:1.0', [
  dep('org.apache.httpcomponents:httpclient:4.5', [dep('org.apache.httpcomponents:httpcore:4.4'), dep('commons-logging:commons-logging:1.2')]),
  dep('junit:junit:4.13', [dep('org.hamcrest:hamcrest:2.2')]),
  dep('org.springframework:spring-core:5.3', [dep('commons-logging:commons-logging:1.1', [], '1.2')]),
])

describe('dependency tree rows', () => {
  it('flattens in pre-order and hides collapsed children', () => {
    expect(treeRows(root).map((r) => `${r.id}:${r.node.artifact}@${r.depth}`)).toEqual([
      ':app@0', '0:httpclient@1', '0/0:httpcore@2', '0/1:commons-logging@2', '1:junit@1', '1/0:hamcrest@2',
      '2:spring-core@1', '2/0:commons-logging@2',
    ])
    expect(treeRows(root, new Set(['0', '2'])).map((r) => r.node.artifact)).toEqual(['app', 'httpclient', 'junit', 'hamcrest', 'spring-core'])
  })

  it('marks every path to a matching artifact', () => {
    const marks = markPaths(root, '  Commons-Logging ')
    expect([...marks.hits].sort()).toEqual(['0/1', '2/0'])
    expect([...marks.onPath].sort()).toEqual(['', '0', '0/1', '2', '2/0'])
    expect(markPaths(root, 'nothing').onPath.size).toBe(0)
    expect(markPaths(root, '').hits.size).toBe(0)
    // The module root itself is never a hit.
    expect(markPaths(root, 'acme').hits.size).toBe(0)
  })

  it('finds the direct dependency of a transitive node and counts conflicts', () => {
    expect(directDependencyOf(root, '2/0')?.artifact).toBe('spring-core')
    expect(directDependencyOf(root, '1')).toBeNull()
    expect(directDependencyOf(root, '')).toBeNull()
    expect(conflictCount(root)).toBe(1)
  })
})

describe('diff lines', () => {
  it('tells added, removed, hunk and header lines apart', () => {
    const text = 'diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new\n same\n'
    expect(diffLines(text).map((l) => l.kind)).toEqual(['meta', 'meta', 'meta', 'meta', 'hunk', 'del', 'add', 'ctx'])
    expect(diffLines('')).toEqual([])
  })
})
