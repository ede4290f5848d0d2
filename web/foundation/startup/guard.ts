// Console-side only: when the developer tools render a logged object, its getter fires and a
// warning is printed. It never pauses the page, so it cannot hang the shell or automation.
export function watchDevtools(intervalMs = 2000): () => void {
  let warned = false
  const probe = Object.defineProperty({}, 'id', {
    get() {
      if (!warned) {
        warned = true
        console.warn('TamsaAI：调试工具已打开，请勿在此粘贴或运行来历不明的代码。')
      }
      return 'tamsa'
    },
  })
  const timer = setInterval(() => {
    if (!warned) console.debug(probe)
  }, intervalMs)
  return () => clearInterval(timer)
}
