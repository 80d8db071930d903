// Helpers for vault-relative paths ("/" separators, no leading slash) and for
// absolute paths typed by the user.

/** Folder part of a vault-relative path; "" for an entry at the root. */
export function parentOf(path: string): string {
  const i = path.lastIndexOf('/')
  return i < 0 ? '' : path.slice(0, i)
}

/** Last component of a path with "/" or "\\" separators. */
export function baseName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '')
  const i = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'))
  return i < 0 ? trimmed : trimmed.slice(i + 1)
}

/** File name without its last extension. */
export function stem(name: string): string {
  const base = baseName(name)
  const i = base.lastIndexOf('.')
  return i > 0 ? base.slice(0, i) : base
}

/** Every ancestor folder of `path`, deepest first, ending with the root (""). */
export function ancestorsOf(path: string): string[] {
  const out: string[] = []
  let current = parentOf(path)
  for (;;) {
    out.push(current)
    if (current === '') return out
    current = parentOf(current)
  }
}

/** Joins a parent folder and a name: trailing slashes and backslashes of the parent dropped. */
export function joinFolder(parent: string, name: string): string {
  const trimmed = parent.replace(/[\\/]+$/, '')
  return `${trimmed}/${name}`
}

/** Setting value of a folder with leading and trailing slashes removed. */
export function trimSlashes(value: string | null | undefined): string {
  return (value ?? '').replace(/^[\\/]+|[\\/]+$/g, '')
}
