// The share card's width table and the address its link and QR code carry.
import { describe, expect, it } from 'vitest'
import { SERVICE_URL } from '../../../../foundation/config'
import { cardScale, cardWidth, shareLink } from '../share-card'

describe('card width', () => {
  it.each([
    { type: 'md', style: '400', shown: 900, mobile: false, width: 400, scale: 2.5 },
    { type: 'html', style: '800', shown: 300, mobile: true, width: 800, scale: 2 },
    { type: 'md', style: '1', shown: 900, mobile: false, width: 800, scale: 2 },
    { type: 'md', style: '1', shown: 480, mobile: false, width: 480, scale: 2.5 },
    { type: 'html', style: '1', shown: 600, mobile: false, width: 650, scale: 2 },
    { type: 'html', style: '1', shown: 900, mobile: false, width: 900, scale: 2 },
    { type: 'html', style: '1', shown: 501, mobile: true, width: 500, scale: 2.5 },
    { type: 'html', style: '1', shown: 500, mobile: true, width: 510, scale: 2 },
    { type: 'md', style: '1', shown: 375, mobile: true, width: 395, scale: 2.5 },
  ] as const)('$type, width "$style", shown $shown px, mobile $mobile: $width px at $scale', ({ type, style, shown, mobile, width, scale }) => {
    expect(cardWidth(type, style, shown, mobile)).toBe(width)
    expect(cardScale(width)).toBe(scale)
  })
})

describe('share link', () => {
  it.each([
    { name: 'the address the remote configuration names', base: 'https://share.example.test/s/', link: 'https://share.example.test/s/Ab3dE9xY0q' },
    { name: 'the service itself without one', base: undefined, link: `${SERVICE_URL}/s/Ab3dE9xY0q` },
    { name: 'the service itself for a non-text value', base: 42, link: `${SERVICE_URL}/s/Ab3dE9xY0q` },
  ])('$name', ({ base, link }) => {
    expect(shareLink('Ab3dE9xY0q', base)).toBe(link)
  })
})
