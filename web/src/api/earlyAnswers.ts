// Answers asked for before the page's code has loaded: in serve mode a small
// script in index.html sends the commands a page start waits on first, in the
// order the back end should answer them (it answers in arrival order, so the
// long note list goes last), while the browser is still fetching and running
// the bundle. The HTTP transport takes each over once, for the first call of
// that command with the same arguments; any later call asks again.
export const EARLY_KEY = '__odxEarly'

export interface EarlyRequest {
  /** The request body it was sent with. */
  body: string
  response: Promise<Response>
}

type EarlyTable = Record<string, EarlyRequest | undefined>

function table(): EarlyTable | undefined {
  return (globalThis as unknown as Record<string, EarlyTable | undefined>)[EARLY_KEY]
}

/** The early answer for `cmd` sent with `body`, or null; either way it is not offered again. */
export function takeEarlyAnswer(cmd: string, body: string): Promise<Response> | null {
  const early = table()
  const entry = early?.[cmd]
  if (!early || !entry) return null
  delete early[cmd]
  return entry.body === body ? entry.response : null
}
