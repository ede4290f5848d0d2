/**
 * Deployment content of the settings page: the maker's box, the "更多产品" cards and
 * the policy pages. Addresses derive from the build settings of `foundation/config`.
 */
import { FEEDBACK_URL, SITE_URL } from '../../foundation/config'

export const MAKER = {
  name: 'TamsaAI 团队',
  contact: '联系邮箱：hello@tamsa.ai',
  note: '本客户端与其服务端均为开源实现，欢迎反馈问题与建议。',
}

export interface PromoCard {
  title: string
  img: string
  url: string
}

export const PROMOS: PromoCard[] = [
  { title: 'Tamsa 笔记', img: '/img/promo-notes.png', url: `${SITE_URL}/notes` },
  { title: 'Tamsa 绘图', img: '/img/promo-draw.png', url: `${SITE_URL}/draw` },
]

export const LINKS = {
  feedback: FEEDBACK_URL,
  site: SITE_URL,
  privacy: `${SITE_URL}/html/privacy.html`,
  agreement: `${SITE_URL}/html/agreement.html`,
}
