import { defineComponent, h, type PropType } from 'vue'

// The chat feature's line icons on a 24-unit grid, drawn here so the pages need no icon package.
const SHAPES = {
  think: '<path d="M12 3a6 6 0 0 0-3.5 10.9V17h7v-3.1A6 6 0 0 0 12 3zM9.5 20h5M10 13l2-3 2 3"/>',
  globe: '<path d="M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9M12 3C9.5 5.5 8.5 8.5 8.5 12s1 6.5 3.5 9"/>',
  palette:
    '<path d="M12 3a9 9 0 0 0 0 18c1.1 0 1.5-.8 1.5-1.5 0-1.3-1-1.5-1-2.5s.7-1.5 1.7-1.5H16a5 5 0 0 0 5-5c0-4.1-4-7.5-9-7.5zM7.5 11.5h.01M10 7.5h.01M14.5 7.5h.01"/>',
  refresh: '<path d="M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7"/>',
  delete: '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>',
  share:
    '<path d="M18 8a3 3 0 1 0-2.8-4M6 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM18 22a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM8.6 13.5l6.8 4M15.4 6.5l-6.8 4"/>',
  copy: '<path d="M8 8h11v12H8zM5 16V4h11"/>',
  arrowUp: '<path d="M12 19V5M5 12l7-7 7 7"/>',
  stop: '<path d="M8 8h8v8H8z"/>',
  bin: '<path d="M3 6h18"/><path d="M8 6V4h8v2"/><path d="M6 6l1 14h10l1-14"/><path d="M10 11v5M14 11v5"/>',
  list: '<path d="M8 6h13M8 12h13M8 18h13"/><circle cx="3.5" cy="6" r="1"/><circle cx="3.5" cy="12" r="1"/><circle cx="3.5" cy="18" r="1"/>',
  user: '<circle cx="12" cy="8" r="4"/><path d="M4 21c1.5-4 4.5-6 8-6s6.5 2 8 6"/>',
  down: '<path d="M6 9l6 6 6-6"/>',
  // Conversation list and catalogue panel.
  plus: '<path d="M12 5v14M5 12h14"/>',
  edit: '<path d="M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4"/>',
  setting:
    '<circle cx="12" cy="12" r="3"/><path d="M12 2.5l2 2.3 3-.6.9 2.9 2.7 1.4-1 2.9 1 2.9-2.7 1.4-.9 2.9-3-.6-2 2.3-2-2.3-3 .6-.9-2.9L3.4 15l1-2.9-1-2.9 2.7-1.4.9-2.9 3 .6z"/>',
  clean: '<path d="M14 3l-4 8M6 11h12l-1 10H7zM10 15v3M14 15v3"/>',
  client: '<path d="M3 5h18v11H3zM8 20h8M12 16v4"/>',
  apps: '<path d="M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z"/>',
  chat: '<path d="M4 5h16v11H9l-5 4zM12 8v5M9.5 10.5h5"/>',
} as const

export type IconName = keyof typeof SHAPES

/** Icons of a guide question's tags: 1 thinking, 2 web search, 3 rich answer. */
export const tagIcons: Record<number, IconName> = { 1: 'think', 2: 'globe', 3: 'palette' }

export const Icon = defineComponent({
  name: 'ChatIcon',
  props: {
    name: { type: String as PropType<IconName>, required: true },
    size: { type: [Number, String], default: 16 },
  },
  setup(props) {
    return () =>
      h('svg', {
        class: ['a-icon', `a-icon-${props.name}`],
        width: props.size,
        height: props.size,
        viewBox: '0 0 24 24',
        fill: 'none',
        stroke: 'currentColor',
        'stroke-width': 1.8,
        'stroke-linecap': 'round',
        'stroke-linejoin': 'round',
        'aria-hidden': 'true',
        // The shapes are this file's own constants, never outside text.
        innerHTML: SHAPES[props.name],
      })
  },
})
