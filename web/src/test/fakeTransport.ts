// An in-memory transport for unit tests, installed through setTransport.
import { setTransport, type EventHandler, type Transport } from '../api/transport'

export interface Call {
  cmd: string
  args: Args
}

export type Args = Record<string, unknown>
type ReplyFn = (args: Args) => unknown

export class FakeTransport implements Transport {
  readonly calls: Call[] = []
  private readonly replies = new Map<string, unknown>()
  private readonly listeners = new Map<string, Set<EventHandler>>()

  /** Answers `cmd` with a value, or with a function of the arguments (a thrown string is the error). */
  reply(cmd: string, fn: ReplyFn): this
  reply(cmd: string, value: unknown): this
  reply(cmd: string, reply: unknown): this {
    this.replies.set(cmd, reply)
    return this
  }

  fail(cmd: string, message: string): this {
    return this.reply(cmd, () => {
      throw message
    })
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd)
  }

  async invoke(cmd: string, args: Args): Promise<unknown> {
    // A copy through JSON: exactly what would go over the wire.
    const sent = JSON.parse(JSON.stringify(args)) as Args
    this.calls.push({ cmd, args: sent })
    const reply = this.replies.get(cmd)
    return typeof reply === 'function' ? (reply as ReplyFn)(sent) : (reply ?? null)
  }

  listen(event: string, handler: EventHandler): () => void {
    let set = this.listeners.get(event)
    if (!set) this.listeners.set(event, (set = new Set()))
    const entry: EventHandler = (p) => handler(p)
    set.add(entry)
    return () => set.delete(entry)
  }

  emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler(payload)
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0
  }
}

export function installFakeTransport(): FakeTransport {
  const fake = new FakeTransport()
  setTransport(fake)
  return fake
}
