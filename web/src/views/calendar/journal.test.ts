import { describe, expect, it } from 'vitest'
import { applyRules, buildMaterial, DEFAULT_RULES, followUpSystem, headChars, rulesText, templateName } from './journal'

describe('journal material', () => {
  it('takes the first 15 notes, 800 characters each, then the commits', () => {
    const notes = Array.from({ length: 17 }, (_, i) => ({ path: `n${i}.md`, text: `${'字'.repeat(799)}😀tail` }))
    const material = buildMaterial(notes, [
      { hash: 'abc1234', time: '09:30', subject: 'Fix parser', files: ['src/a.cc', 'docs/b.md'] },
      { hash: 'def5678', time: '18:02', subject: 'Empty', files: [] },
    ])
    const sections = material.split('\n\n')
    expect(sections).toHaveLength(16)
    expect(sections[14]).toBe(`### n14.md\n${'字'.repeat(799)}😀`)
    expect(material).not.toContain('n15.md')
    expect(sections[15]).toBe(
      '### git 提交\n- 09:30 Fix parser (abc1234)\n  - src/a.cc\n  - docs/b.md\n- 18:02 Empty (def5678)',
    )
  })

  it('says so when there are no notes', () => {
    expect(buildMaterial([])).toBe('(无笔记内容)')
    expect(buildMaterial([], [{ hash: 'a', time: '10:00', subject: 's', files: [] }])).toBe(
      '(无笔记内容)\n\n### git 提交\n- 10:00 s (a)',
    )
    expect(headChars('abc', 800)).toBe('abc')
  })
})

describe('journal rules text', () => {
  it.each([
    ['{{date}} / {{DATE}} / {{Date}}: {{items}}', 'M', '2024-09-02 / 2024-09-02 / 2024-09-02: M'],
    ['{{items}} and {{items}}', 'a$&b', 'a$&b and a$&b'],
    ['rules for {{date}}', 'M', 'rules for 2024-09-02\n\n当天编辑的素材：\nM'],
    ['{{ITEMS}}', 'M', '{{ITEMS}}\n\n当天编辑的素材：\nM'],
  ])('%j with material %j', (rules, material, expected) => {
    expect(applyRules(rules, '2024-09-02', material)).toBe(expected)
  })

  it('picks the template file, then the setting, then the built-in text', () => {
    expect(rulesText('file rules', 'setting')).toBe('file rules')
    expect(rulesText(null, 'setting')).toBe('setting')
    expect(rulesText('  ', '')).toBe(DEFAULT_RULES)
    expect(DEFAULT_RULES).toBe('## {{date}} 日志\n\n### 今日完成\n{{items}}\n\n### 明日计划\n\n### 备注')
  })

  it.each([
    ['周报.md', '周报'],
    ['rules.SKILL', 'rules'],
    ['a.markdown', 'a'],
    ['notes.txt', 'notes'],
    ['.md', null],
    ['image.png', null],
  ])('template file %s is named %s', (file, name) => {
    expect(templateName(file)).toBe(name)
  })

  it('builds the follow-up system text with and without a journal', () => {
    expect(followUpSystem('R', 'J')).toBe(
      '你是日志调整助手，必须继续遵守《生成规则》。\n《生成规则》：\nR\n\n当前生成的日志：\nJ\n根据用户的要求修改日志内容，直接输出修改后的完整日志，不要解释。',
    )
    expect(followUpSystem('R', '')).toBe(
      '你是日志调整助手，必须继续遵守《生成规则》。\n《生成规则》：\nR根据用户的要求修改日志内容，直接输出修改后的完整日志，不要解释。',
    )
  })
})
