import { expect, it } from 'vitest'
import { imageLink, pastedImageExt } from './imagePaste'

it('saves pasted images under a lower-cased extension, png by default', () => {
  expect(pastedImageExt({ name: 'Shot.JPG', type: 'image/jpeg' })).toBe('jpg')
  expect(pastedImageExt({ name: '', type: 'image/webp' })).toBe('webp')
  expect(pastedImageExt({ name: 'image', type: 'image/svg+xml' })).toBe('svg')
  expect(pastedImageExt({})).toBe('png')
})

it('links the saved image with empty alt text, bracketing paths with spaces', () => {
  expect(imageLink('assets/a.png')).toBe('![](assets/a.png)')
  expect(imageLink('assets/Pasted image 20240101120000.png')).toBe('![](<assets/Pasted image 20240101120000.png>)')
})
