export const emojiProps = {
  /** @description the current emoji */
  emoji: { type: String, default: '' },
} as const

export const UPDATE_EMOJI_EVENT = 'update:emoji'
export const CHANGE_EVENT = 'change'

export const emojiEmits = {
  /** the chosen emoji, first */
  [UPDATE_EMOJI_EVENT]: (value: string) => typeof value === 'string',
  /** then the same; hosts close their popover on it */
  [CHANGE_EVENT]: (value: string) => typeof value === 'string',
}
