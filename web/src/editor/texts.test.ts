import { afterEach, expect, it } from 'vitest'
import { setLanguage, t } from '../i18n'

afterEach(() => setLanguage('zh'))

it('finds the editor rows in the shared table in both languages', () => {
  expect(t('se.phText')).toBe('文本')
  setLanguage('en')
  expect(t('se.phText')).toBe('text')
  expect(t('pv.notFound', { name: 'X' })).toBe('Note not found: X')
  expect(t('ed.createConfirm', { name: 'Plan' })).toBe('The note "Plan" does not exist. Create it?')
})
