// The edge-swipe test page /test: the drawer follows a finger from the left and opens only
// past 120 px of travel, on a touch device.
import assert from 'node:assert/strict'

/**
 * One finger from x0 to x1, as touch events dispatched in the page (the browser's own touch
 * input holds moves back for gesture detection, which makes travel lengths inexact).
 */
async function swipe(page, x0, x1) {
  const touch = (type, x) =>
    page.evaluate(([type, x]) => {
      const point = new Touch({ identifier: 1, target: document.body, screenX: x, clientX: x, clientY: 300 })
      const touches = type === 'touchend' ? [] : [point]
      document.body.dispatchEvent(new TouchEvent(type, { bubbles: true, touches, changedTouches: [point] }))
    }, [type, x])
  await touch('touchstart', x0)
  const steps = 6
  for (let i = 1; i <= steps; i++) await touch('touchmove', x0 + ((x1 - x0) * i) / steps)
  const during = await offset(page)
  await touch('touchend', x1)
  return during
}

const offset = (page) => page.locator('.swipe-drawer').evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).m41)
const settled = async (page) => {
  await page.waitForTimeout(400)
  return offset(page)
}

export const tests = {
  async 'pulls the drawer open past 120 px only, never beyond its width'({ browser, baseURL }) {
    const context = await browser.newContext({ baseURL, hasTouch: true, viewport: { width: 400, height: 700 } })
    try {
      const page = await context.newPage()
      await page.goto('/test')
      assert.equal(await page.title(), 'TamsaAI - ApiKey查询')
      await page.locator('.swipe-drawer', { hasText: '菜单内容' }).waitFor()
      await page.waitForFunction(() => document.querySelector('.swipe-drawer')?.style.transform === 'translateX(-300px)')
      assert.equal(await settled(page), -300)

      const rows = [
        { name: 'leftward', from: 200, to: 100, during: -300, after: -300, open: 'false' },
        { name: 'exactly 120 px', from: 10, to: 130, during: -180, after: -300, open: 'false' },
        { name: '121 px', from: 10, to: 131, during: -179, after: 0, open: 'true' },
        { name: 'past the width', from: 0, to: 390, during: 0, after: 0, open: 'true' },
      ]
      for (const r of rows) {
        if (r.name === 'past the width') await swipe(page, 300, 10) // back to hidden first
        const during = await swipe(page, r.from, r.to)
        assert.equal(during, r.during, `${r.name}: panel while dragging`)
        assert.equal(await settled(page), r.after, `${r.name}: panel after`)
        assert.equal(await page.locator('.swipe-page').getAttribute('data-open'), r.open, r.name)
      }
    } finally {
      await context.close()
    }
  },
}
