import {
  createRouter,
  createWebHashHistory,
  createWebHistory,
  type RouteLocationNormalized,
  type RouterHistory,
} from 'vue-router'
import { isAPP } from '@/foundation/helpers/platform'
import { PRODUCT, routes } from './routes'

declare module 'vue-router' {
  interface RouteMeta {
    title?: string
    /** On "/": true when reached from another page, so the chat page skips its start-up work. */
    Cache?: boolean
  }
}

/**
 * Title, unknown-path redirect and the `Cache` mark of "/". Returns the redirect target or
 * nothing to go on.
 */
export function beforeEachGuard(to: RouteLocationNormalized, from: RouteLocationNormalized) {
  document.title = to.meta.title || PRODUCT
  if (to.matched.length === 0) return '/'
  if (to.path === '/') {
    const cache = Boolean(from.name)
    to.meta.Cache = cache
    to.matched[0].meta.Cache = cache
  }
}

export function createAppRouter(history?: RouterHistory) {
  // App containers load from files, where only hash addresses survive a reload.
  const router = createRouter({
    history: history ?? (isAPP ? createWebHashHistory('/') : createWebHistory('/')),
    routes,
  })
  router.beforeEach(beforeEachGuard)
  router.onError((error) => console.error(error))
  return router
}

export { routes, PRODUCT }
