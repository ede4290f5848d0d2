import type { RouteRecordRaw } from 'vue-router'
import { setGuestUpload } from '@/account/stores/sign-in'

export const PRODUCT = 'TamsaAI'

// Pages load on first visit.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'home', component: () => import('@/chat/AI.vue'), meta: { title: PRODUCT, Cache: false } },
  { path: '/m_setup', name: 'm_setup', component: () => import('@/apps/steup.vue'), meta: { title: `${PRODUCT} - 设置` } },
  { path: '/m_user', name: 'm_user', component: () => import('@/account/M_User.vue'), meta: { title: `${PRODUCT} - 个人中心` } },
  { path: '/m_addapp', name: 'm_addapp', component: () => import('@/apps/M_APP_Add.vue'), meta: { title: `${PRODUCT} - 创建AI应用` } },
  { path: '/test', name: 'test', component: () => import('@/account/test2.vue'), meta: { title: `${PRODUCT} - ApiKey查询` } },
  { path: '/login_wx', name: 'login_wx', component: () => import('@/account/login_wx.vue'), meta: { title: `${PRODUCT} - 微信登录` } },
  { path: '/s/:id?', name: 'share', component: () => import('@/share/share.vue'), meta: { title: `${PRODUCT} - 对话分享` } },
]

// A new account takes the guest's conversations along. They belong to the chat feature, which
// the account pages may not import, so the two meet here where the features are put together.
setGuestUpload(async () => (await import('@/chat/stores/record')).useRecordStore().RegSYNC())
