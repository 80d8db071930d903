// Which icon a file or folder shows, by its name: build files of a package
// (Maven, Gradle) get their own, then notes, canvases, graphs, images, code
// and plain text.
import { codeMode, extensionOf, isImage, isMarkdown, isPackageFile } from '../editor/fileKinds'

export type FileIconKind =
  | 'folder' | 'folder-open' | 'package' | 'note' | 'canvas' | 'graph' | 'image' | 'code' | 'text' | 'file'

export function fileIconKind(path: string, folder: { open: boolean } | null = null): FileIconKind {
  if (folder) return folder.open ? 'folder-open' : 'folder'
  if (isPackageFile(path)) return 'package'
  if (isMarkdown(path)) return 'note'
  const ext = extensionOf(path)
  if (ext === 'canvas') return 'canvas'
  if (ext === 'graph') return 'graph'
  if (isImage(path)) return 'image'
  const mode = codeMode(path)
  if (mode === 'text') return 'text'
  if (mode) return 'code'
  return 'file'
}
