// Build constants and run-time flags that switch behaviour between targets and devices.

export type BuildTarget = 'exe' | 'andAPP' | 'iOSAPP'

function readTarget(value: string | undefined): BuildTarget {
  return value === 'andAPP' || value === 'iOSAPP' ? value : 'exe'
}

/** Sent as `Source` with chat requests and printed in the console banner. */
export const PLATFORM: BuildTarget = readTarget(import.meta.env.VITE_BUILD_TARGET)
export const isEXE = PLATFORM === 'exe'
export const isAPP = PLATFORM === 'andAPP' || PLATFORM === 'iOSAPP'
export const isIOSAPP = PLATFORM === 'iOSAPP'

const MOBILE_UA =
  /phone|pad|pod|iPhone|iPod|ios|iPad|Android|Mobile|BlackBerry|IEMobile|MQQBrowser|JUC|Fennec|wOSBrowser|BrowserNG|WebOS|Symbian|Windows Phone/i

export function detectMobile(userAgent: string, framed: boolean): boolean {
  return framed || MOBILE_UA.test(userAgent)
}

export function detectNarrow(mobile: boolean, innerWidth: number): boolean {
  return mobile || innerWidth < 850
}

function isFramed(): boolean {
  try {
    return window.top !== window.self
  } catch {
    // A cross-origin parent denies access to window.top: we are framed.
    return true
  }
}

/** Computed once when this module is first loaded and never updated. */
export const isMobile: boolean = detectMobile(navigator.userAgent, isFramed())
export const isNarrow: boolean = detectNarrow(isMobile, window.innerWidth)

export function isWeChat(): boolean {
  return navigator.userAgent.toLowerCase().includes('micromessenger')
}
