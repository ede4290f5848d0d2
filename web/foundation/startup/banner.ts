import { FEEDBACK_URL } from '@/foundation/config'
import { PLATFORM } from '@/foundation/helpers/platform'

/** 2023-04-16 00:00 China time, the first day online. */
export const LAUNCH_MS = 1681574400000
const DAY_MS = 86_400_000

export function daysOnline(now: number = Date.now()): number {
  return Math.floor((now - LAUNCH_MS) / DAY_MS)
}

export function printBanner(now: number = Date.now()): void {
  const edge = 'color:#f25c05'
  console.log('%c☁️☁️☁️☁️☁️☁️☁️☁️☁️☁️☁️☁️☁️☁️☁️', edge)
  console.log('%c🤖 TamsaAI', 'color:#5c69ff;font-weight:bold')
  console.log('👨‍💻 由 TamsaAI 团队开发')
  console.log(`🛠️系统版本：${PLATFORM}`)
  console.log(`🐣上线天数：${daysOnline(now)}天`)
  console.log(`✨意见反馈：${FEEDBACK_URL}`)
  console.log('%c🌱🌿🌱🌿🌱🌿🌱🌿🌱🌿🌱🌿🌱🌿🌱', edge)
}
