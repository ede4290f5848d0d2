// Shared page helpers: one import for what many pages use.
export { throttle, debounce } from './timing'
export { sizeFormat, dateFormat } from './format'
export { copyText, getText, type TextCallback } from './page'
export { randomId, ID_ALPHABET } from './random-id'
export { toast, confirmBox, alertBox, type ToastKind } from './feedback'
export { openUrl, openLink } from './opener'
export { PLATFORM, isEXE, isAPP, isIOSAPP, isMobile, isNarrow, isWeChat } from './platform'
