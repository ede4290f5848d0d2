// The persistence rule every store opts into with `persist: true`: the whole state as one JSON
// text in local storage under the store's id, restored by a deep merge into the defaults
// (plain objects merged field by field, anything else — arrays included — replaces) and
// written back after every change.
import { createApp, type App } from 'vue'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createPersistedState } from 'pinia-plugin-persistedstate'

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false
  const proto = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === null
}

function dropPrototypeKeys(this: unknown, key: string, value: unknown): unknown {
  if (key === '__proto__') return undefined
  if (key === 'constructor' && value !== null && typeof value === 'object' && 'prototype' in value) {
    return undefined
  }
  return value
}

/**
 * Parses stored text without ever throwing: text that is not JSON comes back as the plain
 * string, and keys that could reach an object prototype are dropped.
 */
export function tolerantParse(text: string): unknown {
  try {
    return JSON.parse(text, dropPrototypeKeys)
  } catch {
    return text
  }
}

export const persistSerializer = {
  serialize: (state: unknown) => JSON.stringify(state),
  // Only an object can be merged into a store's state; anything else leaves the defaults,
  // where patching a string would scatter its characters over the state as index keys.
  deserialize: (text: string) => {
    const value = tolerantParse(text)
    return isPlainObject(value) ? value : {}
  },
}

export const persistedState = createPersistedState({
  storage: typeof window === 'undefined' ? undefined : window.localStorage,
  serializer: persistSerializer,
})

/**
 * The store registry with the persistence rule, installed into `app`. Pinia holds plugins back
 * until the registry belongs to an application, so without one (tests, tools) it gets a
 * detached application of its own; the registry is also made the active one.
 */
export function createStoreRegistry(app: App = createApp({})): Pinia {
  const pinia = createPinia()
  pinia.use(persistedState)
  app.use(pinia)
  setActivePinia(pinia)
  return pinia
}
