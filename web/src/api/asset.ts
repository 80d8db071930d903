// Address of a vault file for <img>, <iframe> and fetch: the window serves it
// over its own scheme, serve mode under the same origin.
import { isNativeWindow } from './windowShell'

export function assetUrl(rel: string, native: boolean = isNativeWindow()): string {
  const encoded = encodeURIComponent(rel)
  return native ? `odxasset://vault/${encoded}` : `/odxasset/vault/${encoded}`
}
