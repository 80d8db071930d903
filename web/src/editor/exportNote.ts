// Exporting a note: Markdown as written, HTML as one self-contained file
// (inline style, images as data URLs), PDF through the print root.
import { fillEmbeds, type EmbedContext } from '../markdown/embeds'
import { escapeHtml, renderNote } from '../markdown/renderer'

export const EXPORT_STYLES: Record<'light' | 'dark', string> = {
  light:
    'body{margin:0;background:#fff;color:#1f2024}main{max-width:820px;margin:0 auto;padding:40px 28px;font:16px/1.7 system-ui,-apple-system,"Segoe UI","PingFang SC","Microsoft YaHei",sans-serif}' +
    'a{color:#5b4bd6}code,pre{font-family:ui-monospace,Consolas,monospace;background:#f4f4f6;border-radius:4px}code{padding:1px 4px}pre{padding:12px;overflow:auto}' +
    'blockquote{margin:0;padding:0 14px;border-left:3px solid #d9d9de;color:#6b6d74}img{max-width:100%}table{border-collapse:collapse}td,th{border:1px solid #d9d9de;padding:4px 10px}' +
    'hr{border:0;border-top:1px solid #d9d9de}.odx-embed{border-left:3px solid #5b4bd6;padding-left:12px;margin:12px 0}',
  dark:
    'body{margin:0;background:#1e1f22;color:#dcdde0}main{max-width:820px;margin:0 auto;padding:40px 28px;font:16px/1.7 system-ui,-apple-system,"Segoe UI","PingFang SC","Microsoft YaHei",sans-serif}' +
    'a{color:#9d91ff}code,pre{font-family:ui-monospace,Consolas,monospace;background:#2b2d31;border-radius:4px}code{padding:1px 4px}pre{padding:12px;overflow:auto}' +
    'blockquote{margin:0;padding:0 14px;border-left:3px solid #3c3f45;color:#9a9ca3}img{max-width:100%}table{border-collapse:collapse}td,th{border:1px solid #3c3f45;padding:4px 10px}' +
    'hr{border:0;border-top:1px solid #3c3f45}.odx-embed{border-left:3px solid #7c6cf0;padding-left:12px;margin:12px 0}',
}

/** The note body converted for export: embeds inlined, wiki links as .html links, tags as code, highlights bold. */
export async function exportBody(text: string, ctx: EmbedContext): Promise<HTMLElement> {
  const root = document.createElement('div')
  const exportCtx: EmbedContext = { ...ctx, mode: 'export' }
  root.innerHTML = renderNote(text, exportCtx)
  await fillEmbeds(root, exportCtx)
  return root
}

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error)
    reader.readAsDataURL(blob)
  })
}

/** Replaces every image source by a data URL; images that cannot be fetched keep their source. */
export async function inlineImages(root: HTMLElement, fetcher: typeof fetch = fetch): Promise<void> {
  await Promise.all(
    [...root.querySelectorAll('img')].map(async (img) => {
      const src = img.getAttribute('src') ?? ''
      if (!src || src.startsWith('data:')) return
      try {
        const res = await fetcher(src)
        if (!res.ok) return
        img.setAttribute('src', await blobToDataUrl(await res.blob()))
        img.removeAttribute('loading')
      } catch {
        // an unreachable image stays linked
      }
    }),
  )
}

/** One standalone HTML document. */
export function htmlDocument(title: string, bodyHtml: string, theme: string): string {
  const style = EXPORT_STYLES[theme === 'light' ? 'light' : 'dark']
  const t = escapeHtml(title)
  return (
    `<!DOCTYPE html>\n<html lang="zh-CN">\n<head>\n<meta charset="utf-8">\n` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${t}</title>\n` +
    `<style>${style}</style>\n</head>\n<body>\n<main>\n<h1>${t}</h1>\n${bodyHtml}\n</main>\n</body>\n</html>\n`
  )
}

/** Prints `bodyHtml` through the page's print root and the system print dialog. */
export function printHtml(title: string, bodyHtml: string): void {
  const printRoot = document.getElementById('print-root') ?? document.body.appendChild(Object.assign(document.createElement('div'), { id: 'print-root' }))
  printRoot.innerHTML = `<h1>${escapeHtml(title)}</h1>${bodyHtml}`
  document.body.classList.add('odx-printing')
  const done = () => {
    document.body.classList.remove('odx-printing')
    printRoot.innerHTML = ''
    window.removeEventListener('afterprint', done)
  }
  window.addEventListener('afterprint', done)
  window.print()
}

/** Offers `content` as a file download (serve mode has no save dialog). */
export function downloadText(name: string, content: string, type: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }))
  const a = Object.assign(document.createElement('a'), { href: url, download: name })
  document.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(url), 1000)
}
