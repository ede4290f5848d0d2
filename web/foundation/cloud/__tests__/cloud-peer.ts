// The stores' tests talk to the cloud through the real kit; this starts a loopback peer that
// records what the kit sends and makes a fresh, persisted store registry per test.
import { nextTick } from 'vue'
import { setActivePinia } from 'pinia'
import { writesSettled } from '..'
import { createStoreRegistry } from '../../stores'
import { loadKit, startFakeService } from './loopback'

export type Peer = Awaited<ReturnType<typeof startFakeService>>

export async function startPeer(): Promise<Peer> {
  const peer = await startFakeService()
  ;(window as any).TAMSA_SERVICE_URL = peer.url
  loadKit()
  return peer
}

// A store writes itself to local storage shortly after a change, so let the last test's
// writes land before clearing. `stores` are the store hooks the test uses.
export async function freshStores(...stores: Array<() => unknown>) {
  await nextTick()
  localStorage.clear()
  setActivePinia(createStoreRegistry())
  // A store ignores its own changes for persistence until the tick after its restore.
  for (const use of stores) use()
  await nextTick()
}

/** The database requests the kit sent, parsed. */
export const dbCalls = (peer: Peer) => peer.seen.filter((s) => s.path === '/cloud/db').map((s) => JSON.parse(s.body))

/** The data of each call of one cloud function. */
export const fnCalls = (peer: Peer, name: string) =>
  peer.seen.filter((s) => s.path === `/cloud/function/${name}`).map((s) => JSON.parse(s.body))

/** Waits for the writes the stores started without awaiting them. */
export const settle = () => writesSettled()

export const cloudId = (n: number) => n.toString(16).padStart(24, 'a')
