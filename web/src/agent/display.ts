// How the agent panel shows items: the tool header's short argument, the
// reply text without its tool block, the session picker's time.
const SHORT_ARG = 40

/** The `command`, else `path`, else `query`, cut to 40 characters plus "…". */
export function shortArg(args: Record<string, string>): string {
  const value = args.command || args.path || args.query || ''
  const chars = Array.from(value)
  return chars.length > SHORT_ARG ? chars.slice(0, SHORT_ARG).join('') + '…' : value
}

/** The reply without its first fenced block; a bare tool object shows nothing. */
export function replyText(content: string): string {
  if (!content.includes('```') && content.trimStart().startsWith('{"tool"')) return ''
  return content.replace(/```(?:json)?\s*[\s\S]*?```/, '').trim()
}

const two = (n: number) => String(n).padStart(2, '0')

/** "MM-DD HH:mm" in local time; the text itself when it is not a time. */
export function sessionTime(iso: string): string {
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return iso
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`
}
