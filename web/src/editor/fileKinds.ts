// What the editor makes of a file by its name: markdown, a code file with a
// syntax mode, plain text, an image, or nothing it can show.
export type CodeMode =
  | 'java' | 'xml' | 'json' | 'javascript' | 'typescript' | 'tsx' | 'jsx' | 'python' | 'cpp'
  | 'html' | 'css' | 'sql' | 'yaml' | 'toml' | 'properties' | 'shell' | 'text'

const MODES: Record<string, CodeMode> = {}
const TABLE: [CodeMode, string[]][] = [
  ['java', ['java']],
  ['xml', ['xml']],
  ['json', ['json']],
  ['javascript', ['mjs', 'cjs']],
  ['typescript', ['ts', 'mts', 'cts']],
  ['tsx', ['tsx']],
  ['jsx', ['jsx']],
  ['python', ['py', 'pyw']],
  ['cpp', ['c', 'h', 'cpp', 'cxx', 'cc', 'hpp', 'hh', 'ino']],
  ['html', ['html', 'htm', 'vue', 'svelte', 'astro']],
  ['css', ['css', 'scss', 'less']],
  ['sql', ['sql']],
  ['yaml', ['yml', 'yaml']],
  ['toml', ['toml']],
  ['properties', ['properties', 'ini', 'conf', 'cfg', 'env']],
  ['shell', ['sh', 'bash', 'zsh']],
  [
    'text',
    ['txt', 'log', 'log4j', 'md5', 'csv', 'diff', 'patch', 'bat', 'cmd', 'gradle', 'kts', 'gitignore',
      'gitattributes', 'editorconfig', 'mvn', 'pro', 'lock'],
  ],
]
for (const [mode, exts] of TABLE) for (const ext of exts) MODES[ext] = mode

const IMAGE = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif'])
const PACKAGE_FILES = new Set(['pom.xml', 'build.gradle', 'build.gradle.kts'])

export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1)
}

/** The extension, lower-cased; for a dot file such as ".gitignore" its name without the dot. */
export function extensionOf(path: string): string {
  const name = fileName(path)
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

export function isMarkdown(path: string): boolean {
  const ext = extensionOf(path)
  return ext === 'md' || ext === 'markdown'
}

export function isImage(path: string): boolean {
  return IMAGE.has(extensionOf(path))
}

/** The syntax mode of a code or text file; null for markdown and files the editor cannot show. */
export function codeMode(path: string): CodeMode | null {
  return MODES[extensionOf(path)] ?? null
}

/** Whether the editor can open the file as text. */
export function isEditable(path: string): boolean {
  return isMarkdown(path) || codeMode(path) !== null
}

export function isPackageFile(path: string): boolean {
  return PACKAGE_FILES.has(fileName(path))
}

/** The note title shown in the header: the file name without ".md". */
export function displayTitle(path: string): string {
  const name = fileName(path)
  return isMarkdown(path) ? name.replace(/\.(md|markdown)$/i, '') : name
}
