// Start page, routing after a reload, title bar, context menu and the scoped style runtime.
import assert from 'node:assert/strict'
import { dismissSignIn } from './lib/chat-page.mjs'
import { waitFor, waitForTitle } from './lib/expect.mjs'

async function open(page, path) {
  await page.goto(path)
  await page.waitForSelector('.titlebarEXE')
}

export const tests = {
  async 'deep links survive a reload: the share page of an unknown answer and unknown paths land on /'({ page }) {
    // A shared answer that exists keeps its page (share.e2e.mjs); an unknown one goes to the start.
    const cases = [
      { path: '/s/abc', expectPath: '/', title: 'TamsaAI' },
      { path: '/m_setup', expectPath: '/m_setup', title: 'TamsaAI - 设置' },
      { path: '/nothing', expectPath: '/', title: 'TamsaAI' },
      { path: '/s/abc/extra/parts', expectPath: '/', title: 'TamsaAI' },
    ]
    for (const c of cases) {
      await open(page, c.path)
      await page.reload()
      await waitForTitle(page, c.title)
      await waitFor(async () => new URL(page.url()).pathname === c.expectPath, {
        message: `${c.path} ends at ${c.expectPath} (now ${page.url()})`,
      })
    }
  },

  async 'the remote configuration is fetched on the first load and on reload, not on a return to /'({ page }) {
    const fetched = []
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/vexo.json') fetched.push(r.url())
    })
    const push = (path) =>
      page.evaluate((p) => document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(p), path)
    await open(page, '/')
    await waitFor(() => fetched.length === 1, { message: 'first fetch' })
    assert.match(fetched[0], /\/vexo\.json\?q=\d{8}$/)
    await push('/m_user')
    await waitForTitle(page, 'TamsaAI - 个人中心')
    await push('/')
    await waitForTitle(page, 'TamsaAI')
    await page.waitForTimeout(500)
    assert.equal(fetched.length, 1)
    await page.reload()
    await waitFor(() => fetched.length === 2, { message: 'fetch after reload' })
  },

  async 'title bar: fixed 24 px drag region with title and three buttons'({ page }) {
    await open(page, '/')
    const bar = await page.evaluate(() => {
      const el = document.querySelector('.titlebarEXE')
      const cs = getComputedStyle(el)
      const drag = (sel) => document.querySelector(sel).hasAttribute('data-drag-region')
      return {
        position: cs.position,
        height: cs.height,
        zIndex: cs.zIndex,
        background: cs.backgroundColor,
        userSelect: cs.userSelect,
        dragBar: drag('.titlebarEXE'),
        dragBox: drag('.titlebar-box'),
        dragTitle: drag('.title'),
        dragButton: drag('#titlebar-close'),
        title: document.querySelector('.title').textContent,
        buttons: [...document.querySelectorAll('.titlebar-button')].map((b) => {
          const img = b.querySelector('img')
          return { id: b.id, alt: img.alt, loaded: img.complete && img.naturalWidth > 0, width: getComputedStyle(b).width }
        }),
      }
    })
    assert.equal(bar.position, 'fixed')
    assert.equal(bar.height, '24px')
    assert.equal(bar.zIndex, '9999')
    assert.equal(bar.background, 'rgb(229, 236, 255)')
    assert.equal(bar.userSelect, 'none')
    assert.deepEqual([bar.dragBar, bar.dragBox, bar.dragTitle, bar.dragButton], [true, true, false, false])
    assert.match(bar.title, /^ TamsaAI/)
    // The desktop style sheet is loaded at start-up without anyone waiting for it.
    await waitFor(() => page.evaluate(() => getComputedStyle(document.body).backgroundColor === 'rgb(240, 243, 252)'), {
      message: 'desktop style sheet applied',
    })
    // The chat page sits below the bar and fills the rest of the window exactly.
    // The chat route is loaded lazily: on a busy machine it appears after the bar.
    await waitFor(() => page.evaluate(() => document.getElementById('exeClass') !== null), {
      message: 'the chat page root carries id exeClass',
    })
    const layout = await page.evaluate(() => {
      const root = document.getElementById('exeClass')
      return { padding: getComputedStyle(root).paddingTop, height: root.offsetHeight, window: innerHeight }
    })
    assert.equal(layout.padding, '24px')
    assert.equal(layout.height, layout.window)
    await waitFor(() => page.evaluate(() => [...document.querySelectorAll('.titlebar-button img')].every((i) => i.naturalWidth > 0)), {
      message: 'title bar icons load',
    })
    assert.deepEqual(
      bar.buttons.map((b) => [b.id, b.alt, b.width]),
      [
        ['titlebar-minimize', 'minimize', '38px'],
        ['titlebar-maximize', 'maximize', '38px'],
        ['titlebar-close', 'close', '38px'],
      ],
    )
  },

  async 'the reload button restarts the page with stored state intact'({ page }) {
    await open(page, '/m_user')
    await page.evaluate(() => {
      window.__beforeReload = true
      localStorage.setItem('e2e-probe', 'kept')
    })
    await Promise.all([page.waitForEvent('load'), page.click('#titlebar-maximize')])
    await waitFor(() => page.evaluate(() => window.__beforeReload === undefined), { message: 'page reloaded' })
    assert.equal(await page.evaluate(() => localStorage.getItem('e2e-probe')), 'kept')
    assert.equal(new URL(page.url()).pathname, '/m_user')
  },

  async 'no context menu anywhere, the title bar included'({ page }) {
    await open(page, '/')
    // A guest's start opens the sign-in dialog; the clicks below are meant for the page itself.
    await dismissSignIn(page)
    // The handler is installed once the opener has loaded, shortly after start.
    await waitFor(() => page.evaluate(() => typeof window.$opener?.open === 'function'), { message: 'opener installed' })
    await page.evaluate(() => {
      window.__menus = []
      window.addEventListener('contextmenu', (e) => setTimeout(() => window.__menus.push(e.defaultPrevented)))
    })
    await page.mouse.click(700, 400, { button: 'right' })
    await page.mouse.click(300, 12, { button: 'right' })
    await waitFor(() => page.evaluate(() => window.__menus.length === 2), { message: 'two contextmenu events' })
    assert.deepEqual(await page.evaluate(() => window.__menus), [true, true])
  },

  async 'the style runtime resets and styles only inside .tailwind-vexo'({ page }) {
    await open(page, '/')
    // The runtime proper waits for the first scoped markup, and the chat page has none of its own.
    assert.equal(await page.evaluate(() => 'defaultConfig' in window.tailwind), false)
    await page.evaluate(() => {
      document.body.insertAdjacentHTML(
        'beforeend',
        '<ul id="outside"><li>a</li></ul><div class="tailwind-vexo"><ul id="inside"><li>b</li></ul><p id="util" class="p-4 text-red-500">c</p></div><p id="util-out" class="p-4">d</p>',
      )
    })
    const styles = await waitFor(
      () =>
        page.evaluate(() => {
          const cs = (id) => getComputedStyle(document.getElementById(id))
          const s = {
            outsideList: cs('outside').listStyleType,
            insideList: cs('inside').listStyleType,
            utilPadding: cs('util').paddingTop,
            outPadding: cs('util-out').paddingTop,
          }
          return s.utilPadding === '16px' ? s : null
        }),
      { message: 'runtime generated p-4 inside the scope' },
    )
    assert.equal(styles.insideList, 'none')
    assert.equal(styles.outsideList, 'disc')
    assert.equal(styles.outPadding, '0px')
  },
}
