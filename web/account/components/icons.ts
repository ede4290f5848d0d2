// The account dialogs' small icons, drawn inline so they need no icon package.
import { h } from 'vue'

const svg = (viewBox: string, path: string, fill = 'currentColor') => () =>
  h('svg', { viewBox, width: '1em', height: '1em', fill, 'aria-hidden': 'true', class: 'account-icon' }, [h('path', { d: path })])

export const MailIcon = svg(
  '0 0 24 24',
  'M3 5h18a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1zm1 2.4V17h16V7.4l-8 5.3-8-5.3zM5.2 7 12 11.5 18.8 7H5.2z',
)

export const WeChatIcon = svg(
  '0 0 24 24',
  'M9 3C4.6 3 1 6 1 9.6c0 2.1 1.2 3.9 3 5.1L3.3 17l2.7-1.4c.9.3 1.9.4 3 .4h.4a5.6 5.6 0 0 1-.2-1.5C9.2 11 12.4 8.2 16.4 8.2h.5C16.2 5.2 12.9 3 9 3zM6 7.2a1 1 0 1 1 0 2 1 1 0 0 1 0-2zm5.8 0a1 1 0 1 1 0 2 1 1 0 0 1 0-2zM16.4 9.4c-3.4 0-6.2 2.3-6.2 5.2s2.8 5.2 6.2 5.2c.8 0 1.5-.1 2.2-.3l2.2 1.1-.6-1.9c1.5-1 2.4-2.5 2.4-4.1 0-2.9-2.8-5.2-6.2-5.2zm-2 2.8a.8.8 0 1 1 0 1.6.8.8 0 0 1 0-1.6zm4 0a.8.8 0 1 1 0 1.6.8.8 0 0 1 0-1.6z',
)

export const EditIcon = svg(
  '0 0 24 24',
  'M4 17.3V20h2.7l8-8-2.7-2.7-8 8zM19.7 7a1 1 0 0 0 0-1.4l-1.3-1.3a1 1 0 0 0-1.4 0l-1.6 1.6 2.7 2.7L19.7 7z',
)

export const BackIcon = svg('0 0 24 24', 'M15.4 5.4 14 4l-8 8 8 8 1.4-1.4L8.8 12z')
