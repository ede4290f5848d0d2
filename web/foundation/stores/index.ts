export { createStoreRegistry, persistedState, tolerantParse } from './persist'
