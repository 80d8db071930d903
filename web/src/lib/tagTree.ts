// Nested tags ("project/alpha") as a tree. The back end already counts every
// prefix, so each node takes its own count from the list.
import type { TagCount } from '../api/types'

export interface TagNode {
  tag: string
  name: string
  count: number
  children: TagNode[]
}

export function tagTree(tags: TagCount[]): TagNode[] {
  const roots: TagNode[] = []
  const byTag = new Map<string, TagNode>()
  const sorted = [...tags].sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0))
  for (const { tag, count } of sorted) {
    const parts = tag.split('/')
    let parentList = roots
    for (let i = 0; i < parts.length; i++) {
      const key = parts.slice(0, i + 1).join('/')
      let node = byTag.get(key)
      if (!node) {
        node = { tag: key, name: parts[i], count: 0, children: [] }
        byTag.set(key, node)
        parentList.push(node)
      }
      if (i === parts.length - 1) node.count = count
      parentList = node.children
    }
  }
  return roots
}
