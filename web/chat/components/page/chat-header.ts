import type { ExtractPropTypes, PropType } from 'vue'

export interface HeaderApp {
  emoji?: string
  img?: string
}

export const chatHeaderProps = {
  /** @description the current conversation's name */
  name: { type: String, required: true },
  /** @description the conversation's app, for its picture or emoji */
  app: { type: Object as PropType<HeaderApp>, required: true },
  /** @description display name of the conversation's model entry */
  modelName: { type: String, default: '' },
  /** @description inline SVG of the model entry's icon; empty shows none */
  modelIcon: { type: String, default: '' },
  /** @description a tool conversation shows no model label */
  tool: Boolean,
  /** @description narrow layout: list icon, clear icon, centred title, user icon */
  narrow: Boolean,
  /** @description whether a user is signed in (the narrow header offers "登录" otherwise) */
  signedIn: Boolean,
} as const

export type ChatHeaderProps = ExtractPropTypes<typeof chatHeaderProps>

export const chatHeaderEmits = {
  /** @description the clear button or icon */
  clear: () => true,
  /** @description open the conversation editor */
  edit: () => true,
  /** @description open the conversation drawer (narrow layout) */
  records: () => true,
  /** @description go to the user centre (narrow layout) */
  user: () => true,
}
