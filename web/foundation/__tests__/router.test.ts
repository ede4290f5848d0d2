import { beforeEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { beforeEachGuard } from '@/foundation/router'
import { routes } from '@/foundation/router/routes'

// The page modules belong to other parts; a stub keeps this test about the table and guard.
const Stub = { render: () => null }

function makeRouter(): Router {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: routes.map((r) => ({ ...r, component: Stub }) as typeof r),
  })
  router.beforeEach(beforeEachGuard)
  return router
}

describe('routes and the navigation guard', () => {
  let router: Router
  beforeEach(() => {
    router = makeRouter()
    document.title = ''
  })

  it.each([
    ['/', '/', 'home', 'TamsaAI'],
    ['/m_setup', '/m_setup', 'm_setup', 'TamsaAI - 设置'],
    ['/m_user', '/m_user', 'm_user', 'TamsaAI - 个人中心'],
    ['/m_addapp', '/m_addapp', 'm_addapp', 'TamsaAI - 创建AI应用'],
    ['/test', '/test', 'test', 'TamsaAI - ApiKey查询'],
    ['/login_wx', '/login_wx', 'login_wx', 'TamsaAI - 微信登录'],
    ['/s/abc', '/s/abc', 'share', 'TamsaAI - 对话分享'],
    ['/s', '/s', 'share', 'TamsaAI - 对话分享'],
    ['/nothing', '/', 'home', 'TamsaAI'],
    ['/s/abc/def', '/', 'home', 'TamsaAI'],
    ['/M_USER/x', '/', 'home', 'TamsaAI'],
  ])('%s ends at %s (%s) titled "%s"', async (path, finalPath, name, title) => {
    await router.push(path)
    expect(router.currentRoute.value.path).toBe(finalPath)
    expect(router.currentRoute.value.name).toBe(name)
    expect(document.title).toBe(title)
  })

  it('passes the share id', async () => {
    await router.push('/s/abc')
    expect(router.currentRoute.value.params.id).toBe('abc')
  })

  it('marks "/" as cached only when reached from another page', async () => {
    await router.push('/')
    expect(router.currentRoute.value.meta.Cache).toBe(false)
    await router.push('/m_user')
    await router.push('/')
    expect(router.currentRoute.value.meta.Cache).toBe(true)
    // A restart (a new router, as after a reload) starts uncached again.
    const restarted = makeRouter()
    await restarted.push('/')
    expect(restarted.currentRoute.value.meta.Cache).toBe(false)
    // An unknown path redirected to "/" on start is still a first load.
    const viaUnknown = makeRouter()
    await viaUnknown.push('/nothing')
    expect(viaUnknown.currentRoute.value.meta.Cache).toBe(false)
  })
})
