// Token counts of an agent session: what the provider reported, or an
// estimate from the characters sent and received when it reported nothing,
// and the per-session cap.
export interface Usage {
  input: number
  output: number
  /** Some of the counts are estimates. */
  estimated: boolean
}

export interface ReportedUsage {
  input: number
  output: number
}

export const NO_USAGE: Usage = { input: 0, output: 0, estimated: false }

/**
 * A rough token count: about four ASCII characters per token, one per other
 * character (CJK text is close to that).
 */
export function estimateTokens(text: string): number {
  let ascii = 0
  let other = 0
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c < 0x80) ascii++
    else if (c < 0xdc00 || c > 0xdfff) other++ // a low surrogate belongs to the character before
  }
  return Math.ceil(ascii / 4) + other
}

/** The usage reported in an "agent-done" payload, or null when there is none. */
export function reportedUsage(payload: unknown): ReportedUsage | null {
  const usage = (payload as { usage?: unknown } | null)?.usage as Partial<ReportedUsage> | undefined
  if (!usage || typeof usage !== 'object') return null
  const { input, output } = usage
  if (typeof input !== 'number' || typeof output !== 'number' || input < 0 || output < 0) return null
  return { input, output }
}

/** `total` after one step: the reported counts, else estimates from the request and the reply. */
export function addStep(total: Usage, reported: ReportedUsage | null, request: string, reply: string): Usage {
  if (reported)
    return { input: total.input + reported.input, output: total.output + reported.output, estimated: total.estimated }
  return {
    input: total.input + estimateTokens(request),
    output: total.output + estimateTokens(reply),
    estimated: true,
  }
}

/** Whether the next request (about `nextInput` tokens) would take the total past `allowance` (0: no cap). */
export function passesCap(total: Usage, nextInput: number, allowance: number): boolean {
  return allowance > 0 && total.input + total.output + nextInput > allowance
}

const group = (n: number) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',')

/** "↑ 1,234 · ↓ 56", with "≈ " in front when any count is estimated. */
export function usageLabel(u: Usage): string {
  return `${u.estimated ? '≈ ' : ''}↑ ${group(u.input)} · ↓ ${group(u.output)}`
}
