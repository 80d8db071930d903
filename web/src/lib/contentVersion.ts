// The version of a file's text as the back end compares it before a save:
// SHA-256 of the UTF-8 bytes, lower-case hex. Null where the browser offers
// no digest (a page that is not a secure context); saves then go unchecked.
export async function contentVersion(text: string): Promise<string | null> {
  const subtle = globalThis.crypto?.subtle
  if (!subtle) return null
  const digest = new Uint8Array(await subtle.digest('SHA-256', new TextEncoder().encode(text)))
  let hex = ''
  for (const byte of digest) hex += byte.toString(16).padStart(2, '0')
  return hex
}
