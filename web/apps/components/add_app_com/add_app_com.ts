import type { AppRecord } from '../../data/app-data'

export const addAppComProps = {
  /** @description "phoneAddApp" on the page route; changes only the layout */
  className: { type: String, default: '' },
} as const

export const PHONE_ADD_APP = 'phoneAddApp'

export const NAME_MAX = 12
export const PROMPT_MAX = 3000
export const AIWORDS_MAX = 200

export const CHECK_FORM = '请检查表单信息'
export const CATEGORY_FULL = '该分类的创建应用达到上限！'
export const ADDED = 'AI应用添加成功'
export const CHANGED = 'AI应用修改成功'

export const PROMPT_PLACEHOLDER = [
  '请输入AI指令，（定义角色+任务目标+输出要求）。 ',
  '如：你的名字叫TamsaAI，是个乐于助人的AI，你将帮助人类解决问题。',
  '如：将用户发给你的文本总结一份简要。',
].join('\r\n')

/** The working copy the form edits. */
export type AppForm = Pick<AppRecord, 'id' | 'type' | 'aiwords' | 'prompt' | 'describe' | 'name' | 'emoji'> & Partial<AppRecord>

export function emptyForm(): AppForm {
  return { id: '', type: '', aiwords: '', prompt: '', describe: '', name: '', emoji: '🤖' }
}

/** The required fields and what each says when empty. Spaces count as content: nothing is trimmed. */
export const REQUIRED: ReadonlyArray<{ field: 'type' | 'name' | 'prompt'; message: string }> = [
  { field: 'type', message: '应用分类不能为空' },
  { field: 'name', message: '应用名称不能为空' },
  { field: 'prompt', message: 'AI指令不能为空' },
]

/** The message of each required field that is empty; none when the form may be saved. */
export function formErrors(form: Partial<AppForm>): Record<string, string> {
  const errors: Record<string, string> = {}
  for (const { field, message } of REQUIRED) if (!form[field]) errors[field] = message
  return errors
}

/** A new user app from the form: a fresh id, no description. */
export function newUserApp(form: AppForm, id: string): AppRecord {
  return { id, emoji: form.emoji, name: form.name, type: form.type, prompt: form.prompt, describe: '', aiwords: form.aiwords, user: true }
}
