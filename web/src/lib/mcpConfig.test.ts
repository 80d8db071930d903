import { describe, expect, it } from 'vitest'
import { configOf, draftOf, normalizeConfig, parseEnvLines, splitArgs } from './mcpConfig'

describe('MCP configuration forms', () => {
  it('fills missing fields with their defaults', () => {
    expect(normalizeConfig({ name: 'fs', command: 'node', env: { A: '1', B: 2 }, tool_map: { list: 'ls' } })).toStrictEqual({
      name: 'fs',
      command: 'node',
      args: [],
      env: { A: '1' },
      enabled: true,
      tool_map: { list: 'ls', download: null, upload: null, delete: null, mkdir: null },
    })
    expect(normalizeConfig({ enabled: false }).enabled).toBe(false)
    expect(normalizeConfig(null).name).toBe('')
  })

  it('splits arguments on white space and environment lines at the first "="', () => {
    expect(splitArgs('  server.js \t /data  --flag\n')).toStrictEqual(['server.js', '/data', '--flag'])
    expect(splitArgs('   ')).toStrictEqual([])
    expect(parseEnvLines('TOKEN=a=b\n\n  KEY = v \r\nFLAG\n=nameless')).toStrictEqual({ TOKEN: 'a=b', KEY: ' v ', FLAG: '' })
  })

  it('turns a draft into the stored record and back', () => {
    const config = normalizeConfig({ name: 'fs', command: 'node', args: ['a.js', '/d'], env: { K: 'v' }, tool_map: { download: 'read_file' } })
    const draft = draftOf(config)
    expect(draft.args).toBe('a.js /d')
    expect(draft.tools.download).toBe('read_file')
    expect(configOf({ ...draft, name: ' fs ', tools: { ...draft.tools, list: '  ' } })).toStrictEqual(config)
  })
})
