// The document panel's rules, apart from its component.

export const TOO_LARGE_TEXT = '文档大小不能超过 6MB'
export const UNSUPPORTED_TEXT = '暂不支持该文件类型'
export const NO_FILE_TEXT = '请先上传文档'
export const GUIDE_TEXT =
  'AI+本地文档可以让AI帮你理解并总结文档内容，使用大上下文模型可支持对文档内容进行多轮对话提问，支持多种格式的本地文档，大幅提升对文档的阅读与学习效率（'
export const PICTURE = '/AiPlus/uploads.png'
/** Decimal megabytes: a file of this size or more is refused. */
export const MAX_BYTES = 6_000_000
/** ".doc" passes, though the chooser does not offer it and the hint does not name it. */
export const EXTENSIONS = ['.txt', '.docx', '.xlsx', '.pdf', '.csv', '.md', '.doc']
/** What the file chooser offers. */
export const ACCEPT = [
  'text/plain',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  'application/pdf',
  'text/csv',
  'text/markdown',
].join(',')

/** ".pdf" for "Report.PDF"; a name without a dot has no extension. */
export function extension(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot).toLowerCase()
}

/** Why a chosen file cannot be taken, or '' when it can. */
export function refuseFile(file: { name: string; size: number }): string {
  if (file.size >= MAX_BYTES) return TOO_LARGE_TEXT
  if (!EXTENSIONS.includes(extension(file.name))) return UNSUPPORTED_TEXT
  return ''
}

export interface UploadData {
  tokens?: number
  content: string
  id?: string
}

/** The conversation's `plus` after an upload: a new object; the text only without a stored copy. */
export function filePlus(name: string, data: UploadData): Record<string, any> {
  const plus: Record<string, any> = { success: true, title: name, tokens: data.tokens }
  if (data.id) plus.id = data.id
  else plus.content = data.content
  return plus
}
