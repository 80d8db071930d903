import { describe, expect, it } from 'vitest'
import { assetUrl } from './asset'

describe('asset address', () => {
  it('encodes the whole path as one component, per host', () => {
    expect(assetUrl('assets/a b#1.png', true)).toBe('odxasset://vault/assets%2Fa%20b%231.png')
    expect(assetUrl('图/x.png', false)).toBe('/odxasset/vault/%E5%9B%BE%2Fx.png')
  })
})
