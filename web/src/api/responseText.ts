// The text of an HTTP answer, decoded piece by piece as it arrives. Browsers
// take far longer over `Response.text()` and `.json()` for a large body (the
// note list of a big vault is megabytes) than over reading the stream and
// decoding each piece; the pieces are joined once at the end.
export async function responseText(response: Response): Promise<string> {
  const body = response.body
  if (!body) return response.text()
  const reader = body.getReader()
  const decoder = new TextDecoder()
  const parts: string[] = []
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    // `stream` keeps a character split between two pieces for the next one.
    parts.push(decoder.decode(value, { stream: true }))
  }
  parts.push(decoder.decode())
  return parts.join('')
}
