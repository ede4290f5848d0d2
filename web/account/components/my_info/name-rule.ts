export const NAME_MAX = 10

/** Why a new display name is refused, or undefined when it is fine. Characters, not UTF-16 units. */
export function nameProblem(text: string): string | undefined {
  if (!text) return '请输入名称'
  if ([...text].length > NAME_MAX) return '名称长度超过限制'
  return undefined
}
