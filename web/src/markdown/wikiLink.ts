// The parts of a wiki link's inner text: "target#subpath|alias".
export interface WikiParts {
  target: string
  subpath: string
  alias: string
}

export function parseWikiInner(inner: string): WikiParts {
  const bar = inner.indexOf('|')
  const left = bar < 0 ? inner : inner.slice(0, bar)
  const alias = bar < 0 ? '' : inner.slice(bar + 1).trim()
  const hash = left.indexOf('#')
  const target = (hash < 0 ? left : left.slice(0, hash)).trim()
  const subpath = hash < 0 ? '' : left.slice(hash + 1).trim()
  return { target, subpath, alias }
}

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|svg|bmp|ico|avif)$/i

export function isImageTarget(target: string): boolean {
  return IMAGE_EXT.test(target)
}
