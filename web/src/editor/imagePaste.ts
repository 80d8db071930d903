// Images pasted into a note: their bytes go to the vault's attachments
// folder and an image link to the saved file is inserted.

/** The lower-cased extension to save a pasted image under (default "png"). */
export function pastedImageExt(file: { name?: string; type?: string }): string {
  const fromName = /\.([A-Za-z0-9]+)$/.exec(file.name ?? '')?.[1]
  const fromType = /^image\/([A-Za-z0-9.+-]+)$/.exec(file.type ?? '')?.[1]?.replace(/\+.*$/, '')
  return (fromName || fromType || 'png').toLowerCase()
}

/** An image link with empty alt text; a path with spaces or brackets is written in "<…>". */
export function imageLink(path: string): string {
  return /[\s()<>]/.test(path) ? `![](<${path.replace(/[<>]/g, encodeURIComponent)}>)` : `![](${path})`
}

/** The first image among the clipboard's files, or null. */
export function pastedImage(data: DataTransfer | null): File | null {
  if (!data) return null
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === 'file' && item.type.startsWith('image/')) {
      const f = item.getAsFile()
      if (f) return f
    }
  }
  return Array.from(data.files ?? []).find((f) => f.type.startsWith('image/')) ?? null
}
