export type CleanChoice = 'NullEmpty' | 'AIEmpty' | 'Empty'

/** The three choices in their order; the first is preselected. */
export const CLEAN_CHOICES: ReadonlyArray<{ value: CleanChoice; label: string }> = [
  { value: 'NullEmpty', label: '删除空白会话' },
  { value: 'AIEmpty', label: '删除𝐀𝐈+会话' },
  { value: 'Empty', label: '删除全部会话' },
]

export const recordRemoveEmits = {
  /** @description delete all conversations */
  Empty: () => true,
  /** @description delete the blank conversations */
  NullEmpty: () => true,
  /** @description delete the AI+ conversations */
  AIEmpty: () => true,
}
