import { describe, expect, it, vi } from 'vitest'
import { createNativeTransport, type NativeBridge } from './nativeTransport'

function setup() {
  const host: { __ondrix?: NativeBridge } = {}
  const sent: { id: number; cmd: string; args: Record<string, unknown> }[] = []
  const transport = createNativeTransport(host, (text) => sent.push(JSON.parse(text)))
  return { host, sent, transport, bridge: () => host.__ondrix! }
}

describe('native transport', () => {
  it('posts {id, cmd, args} and settles each id once, with the reply that names it', async () => {
    const { sent, transport, bridge } = setup()
    const a = transport.invoke('get_vault_root', {})
    const b = transport.invoke('read_text_file', { path: 'x.md' })
    expect(sent.map((m) => m.cmd)).toEqual(['get_vault_root', 'read_text_file'])
    expect(sent[1].args).toEqual({ path: 'x.md' })
    expect(sent[0].id).not.toBe(sent[1].id)

    bridge().reply(sent[1].id, false, '尚未打开知识库')
    bridge().reply(sent[0].id, true, '/v')
    bridge().reply(sent[0].id, false, 'late duplicate') // ignored
    bridge().reply(999, true, null) // unknown id: ignored
    await expect(a).resolves.toBe('/v')
    await expect(b).rejects.toBe('尚未打开知识库')
  })

  it('rejects with a text when the channel cannot take the message', async () => {
    const host: { __ondrix?: NativeBridge } = {}
    const transport = createNativeTransport(host, () => {
      throw new Error('gone')
    })
    await expect(transport.invoke('x', {})).rejects.toBe('gone')
  })

  it('delivers events to each listener until it unsubscribes; a failing handler does not stop the rest', () => {
    const { transport, bridge } = setup()
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen: unknown[] = []
    const stop = transport.listen('os-open-file', (p) => seen.push(['a', p]))
    transport.listen('os-open-file', () => {
      throw new Error('boom')
    })
    transport.listen('os-open-file', (p) => seen.push(['c', p]))
    bridge().event('os-open-file', '/d/x.markdown')
    stop()
    bridge().event('os-open-file', '/d/y.md')
    bridge().event('vault-changed', {})
    expect(seen).toEqual([
      ['a', '/d/x.markdown'],
      ['c', '/d/x.markdown'],
      ['c', '/d/y.md'],
    ])
    expect(logged).toHaveBeenCalledTimes(2)
    logged.mockRestore()
  })
})
