// A local HTTP server standing in for an OpenAI-compatible provider: it
// records every request and answers each with the next scripted reply as an
// event stream, a few characters per event. A reply can report its token
// usage, or stall after its first text until the client goes away.
import http from 'node:http'

const PIECE = 8

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

function event(json) {
  return `data: ${JSON.stringify(json)}\n\n`
}

export class StandInProvider {
  constructor() {
    this.queue = []
    this.requests = []
    /** When the client closed each stalled stream (ms since the epoch). */
    this.closedAt = []
    this.server = http.createServer((req, res) => void this.handle(req, res))
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve))
    this.baseUrl = `http://127.0.0.1:${this.server.address().port}/v1`
    return this.baseUrl
  }

  /** Replies for the next requests, in order: {text, usage?, delayMs?, stall?}. */
  script(replies) {
    this.queue.push(...replies)
  }

  /** The messages of request `i` (negative counts from the end). */
  messages(i) {
    return this.requests.at(i)?.messages ?? []
  }

  async handle(req, res) {
    const chunks = []
    for await (const chunk of req) chunks.push(chunk)
    let body = {}
    try {
      body = JSON.parse(Buffer.concat(chunks).toString('utf8'))
    } catch {
      // recorded as empty
    }
    this.requests.push(body)
    const reply = this.queue.shift() ?? { text: '（没有更多脚本回复）' }
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' })
    let closed = false
    res.on('close', () => {
      closed = true
      if (reply.stall) this.closedAt.push(Date.now())
    })
    const text = reply.text ?? ''
    for (let i = 0; i < text.length && !closed; i += PIECE) {
      res.write(event({ choices: [{ index: 0, delta: { content: text.slice(i, i + PIECE) } }] }))
      await sleep(reply.delayMs ?? 5)
    }
    if (reply.stall) return // silent until the client hangs up
    if (reply.usage)
      res.write(event({ choices: [], usage: { prompt_tokens: reply.usage.input, completion_tokens: reply.usage.output } }))
    res.end('data: [DONE]\n\n')
  }

  close() {
    this.server.closeAllConnections?.()
    return new Promise((resolve) => this.server.close(() => resolve()))
  }
}
