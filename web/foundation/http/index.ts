export { get, toolClient, createToolClient, MARK_HEADER, TIMEOUT_MS } from './tool-client'
export { tokenPair, scfVx, requestIdx, canon, hmacHex, currentKeys } from './check-value'
