// Helpers of the chat page's journeys: the sign-in dialog a guest meets at start, a signed-in
// start, the stores as stored, and the cloud writes the page makes.
import { randomBytes } from 'node:crypto'
import { waitFor } from './expect.mjs'
import { registerInPage } from './accounts.mjs'

/**
 * A guest's start opens the sign-in dialog; a click on its backdrop closes
 * it, as a user would, so that the page behind takes clicks and keys again.
 */
export async function dismissSignIn(page) {
  // Every dialog of the page keeps its (hidden) backdrop in the document once created.
  const overlay = page.locator('.el-overlay-dialog:visible').first()
  await overlay.waitFor({ state: 'visible', timeout: 15_000 })
  const box = await overlay.boundingBox()
  // Left edge, half-way down: beside the dialog and below the desktop build's title bar.
  await overlay.click({ position: { x: 6, y: Math.round(box.height / 2) } })
  await overlay.waitFor({ state: 'hidden' })
}

/** Opens the chat page as a guest, without the input box's one-time introduction. */
export async function openAsGuest(page, path = '/') {
  await page.addInitScript(() => localStorage.setItem('tour_active', 'huida'))
  await page.goto(path)
  await page.waitForSelector('#flex-height')
  await dismissSignIn(page)
}

/** Reloads a guest's page and closes the sign-in dialog again. */
export async function reloadAsGuest(page) {
  await page.reload()
  await page.waitForSelector('#flex-height')
  await dismissSignIn(page)
}

/** The start-up reads of a signed-in start have ended: the send button is back. */
export const startedUp = (page) => page.waitForSelector('.send-btn', { timeout: 20_000 })

/**
 * Registers a fresh account in the page (the kit keeps its token), stores the user as a
 * successful sign-in leaves it and restarts the page. Returns {email, password, uid}.
 */
export async function signUpAndStart(page, service) {
  await page.addInitScript(() => localStorage.setItem('tour_active', 'huida'))
  await page.goto('/')
  await page.waitForSelector('#flex-height')
  const account = await registerInPage(page, service, `c.${randomBytes(5).toString('hex')}@mail.example.cn`, 'abc123')
  await becomeUser(page, account)
  return account
}

/** Stores `account` as the signed-in user (its token already in the kit's keys) and restarts. */
export async function becomeUser(page, account) {
  await page.evaluate(({ uid, email }) => {
    localStorage.setItem('vexo_user', JSON.stringify({ uid, token: localStorage.getItem('uni_id_token'), email, name: email.split('@')[0], emoji: '🤔', register_date: 0, wx: false }))
  }, account)
  await page.reload()
  await page.waitForSelector('#flex-height')
  await startedUp(page)
}

/** Signs `account` in on another page (a second device) through the kit, then starts it. */
export async function signInOn(page, account) {
  await page.addInitScript(() => localStorage.setItem('tour_active', 'huida'))
  await page.goto('/')
  await page.waitForSelector('#flex-height')
  await page.evaluate(
    (a) => uniCloud.importObject('uni-id-co').login(a),
    { email: account.email, password: account.password, captcha: 'abcdef' },
  )
  await becomeUser(page, account)
}

/** A store as it is in local storage. */
export const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key)

/** Every cloud database request of the page from now on, parsed: {collection, action, doc, where, data}. */
export function watchCloud(page) {
  const calls = []
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/cloud/db') calls.push(request.postDataJSON())
  })
  return calls
}

/** Adds documents to the signed-in user's `User-Record` through the kit; returns their ids. */
export async function addCloudConversations(page, docs) {
  return page.evaluate(async (list) => (await uniCloud.database().collection('User-Record').add(list)).result.ids, docs)
}

/** The signed-in user's conversation documents as the cloud holds them (all fields). */
export function cloudConversations(page, uid) {
  return page.evaluate(async (id) => (await uniCloud.database().collection('User-Record').where({ uid: id }).get()).result.data, uid)
}

/** A conversation document (or stored conversation) with sensible defaults. */
export function conversation(over = {}) {
  return {
    name: '会话',
    model: 'vx_hub',
    app: { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png' },
    record: [],
    plus: {},
    count: 0,
    ...over,
  }
}

/** Waits for the warning toast with this text. */
export const warningShown = (page, text) => page.locator('.el-message--warning', { hasText: text }).waitFor({ timeout: 10_000 })

/** The names of the conversation list's items, in order. */
export const listNames = (page) => page.locator('.col-record .list-item .item-name').allInnerTexts()

/** Waits until the list shows `n` items. */
export const listLength = (page, n) =>
  waitFor(async () => (await page.locator('.col-record .list-item').count()) === n, { message: `${n} conversations in the list` })
