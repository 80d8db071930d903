import { describe, expect, it } from 'vitest'
import { extractToolRequest } from './toolRequest'

const F = '```'

describe('tool request extraction', () => {
  const cases: [string, string, ReturnType<typeof extractToolRequest>][] = [
    [
      'a fenced json block amid text',
      `先看看。\n${F}json\n{"tool":"read_file","args":{"path":"pom.xml"},"thought":"看构建"}\n${F}\n好`,
      { tool: 'read_file', args: { path: 'pom.xml' }, thought: '看构建' },
    ],
    ['a fence without a language', `${F}\n{"tool":"list_dir","args":{"path":""}}\n${F}`, { tool: 'list_dir', args: { path: '' }, thought: '' }],
    ['a bare object', '  {"tool":"search_text","args":{"query":"main"}}  ', { tool: 'search_text', args: { query: 'main' }, thought: '' }],
    [
      'nested braces inside the arguments',
      `${F}json\n{"tool":"edit_file","args":{"path":"a.ts","old":"f() { return {a: 1} }","new":"g() {}"}}\n${F}`,
      { tool: 'edit_file', args: { path: 'a.ts', old: 'f() { return {a: 1} }', new: 'g() {}' }, thought: '' },
    ],
    [
      'numbers, booleans, null and objects become text',
      '{"tool":"x","args":{"n":42,"f":1.5,"b":true,"z":null,"o":{"k":[1]}},"thought":7}',
      { tool: 'x', args: { n: '42', f: '1.5', b: 'true', z: '', o: '{"k":[1]}' }, thought: '7' },
    ],
    ['args that are not an object give no arguments', '{"tool":"list_dir","args":[1,2]}', { tool: 'list_dir', args: {}, thought: '' }],
    ['args that are text give no arguments', '{"tool":"list_dir","args":"src"}', { tool: 'list_dir', args: {}, thought: '' }],
    ['missing args', '{"tool":"list_dir"}', { tool: 'list_dir', args: {}, thought: '' }],
    [
      'a fence inside a bare request gives way to the whole reply',
      `{"tool":"edit_file","args":{"path":"r.md","new":"${F}js\\nx\\n${F}"}}`,
      { tool: 'edit_file', args: { path: 'r.md', new: `${F}js\nx\n${F}` }, thought: '' },
    ],
    ['only the first fence counts', `${F}{"a":1}${F}\n${F}{"tool":"read_file"}${F}`, null],
    ['a tool that is not text', '{"tool": 3, "args": {}}', null],
    ['an array', '[{"tool":"read_file"}]', null],
    ['plain markdown', '这是最终答复：\n\n- 一\n- 二', null],
    ['broken json', `${F}json\n{"tool":"read_file",\n${F}`, null],
  ]
  it.each(cases)('%s', (_name, reply, expected) => {
    expect(extractToolRequest(reply)).toEqual(expected)
  })
})
