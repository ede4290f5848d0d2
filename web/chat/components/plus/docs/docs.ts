// The link panel's rules, apart from its component.

export const EMPTY_LINK_TEXT = '请输入网站链接'
export const BAD_LINK_TEXT = '请输入正确的网站链接'
export const PARSE_FAILED_TEXT = '文章解析失败'
export const GUIDE_TEXT =
  'AI在线阅读可以让AI帮你理解并总结在线文章内容，使用上下文超大模型支持对文章内容进行多轮对话提问，大幅提升文章的阅读与学习效率，并已针对主流内容网站进行专项优化（'
/** The card shows this picture when the site's icon does not load. */
export const FALLBACK_ICON = './AiPlus/docs.png'
/** A page text this short is a failed read (a consent wall, an empty shell), not an article. */
export const MIN_CONTENT_CHARS = 21
export const MAX_LINK_CHARS = 200

const LINK = /https?:\/\/[^\s]+/

/**
 * The link in what was typed or pasted: a shared text such as "看看 https://a.cn/x，很好" gives
 * its first link, cut at the full-width comma that share texts put after it. Text without a
 * link comes back as it is.
 */
export function extractLink(text: string): string {
  const match = LINK.exec(text)
  return match ? match[0].split('，')[0] : text
}

/** The conversation's `plus` from the reader's answer: kept text only without a stored copy. */
export function linkPlus(url: string, body: Record<string, any>): Record<string, any> {
  const plus: Record<string, any> = { ...body, success: true, url }
  if (body.id) delete plus.content
  return plus
}
