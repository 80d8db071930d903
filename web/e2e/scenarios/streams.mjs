// Two tabs each keep their own event stream open.
import { assert, pageReady, STEP_TIMEOUT_MS, watchErrors } from '../lib/harness.mjs'

function isEventStream(response) {
  return new URL(response.url()).pathname === '/events'
}

export async function twoTabs(h) {
  const pages = [await h.context.newPage(), await h.context.newPage()]
  const errors = pages.map(watchErrors)
  const streams = pages.map((page) => page.waitForResponse(isEventStream, { timeout: STEP_TIMEOUT_MS }))
  // Awaited below; until then a rejection must not count as unhandled.
  for (const stream of streams) stream.catch(() => {})
  await Promise.all(pages.map((page) => page.goto(h.urls.base)))
  for (const [i, stream] of streams.entries()) {
    const response = await stream
    assert(response.status() === 200, `tab ${i + 1}: /events answered ${response.status()}`)
    const type = (await response.allHeaders())['content-type'] ?? ''
    assert(type.startsWith('text/event-stream'), `tab ${i + 1}: /events has type ${type}`)
  }
  await Promise.all(pages.map(pageReady))
  for (const [i, list] of errors.entries())
    assert(list.length === 0, `tab ${i + 1} reported errors:\n${list.join('\n')}`)
  await Promise.all(pages.map((page) => page.close()))
}
