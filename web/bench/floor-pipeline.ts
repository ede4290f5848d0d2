// The floor of the streaming benchmark: each frame appends the new characters as plain text,
// the least a page can do to show a growing answer. What the engine spends on it bounds what
// any renderer can reach on this machine.
export function createPipeline() {
  let frame = 0
  let shown = 0
  return {
    arrive(box: Element, text: string) {
      if (frame) cancelAnimationFrame(frame)
      frame = requestAnimationFrame(() => {
        frame = 0
        box.append(text.slice(shown))
        shown = text.length
      })
    },
    finish(box: Element, text: string) {
      if (frame) cancelAnimationFrame(frame)
      box.append(text.slice(shown))
      shown = text.length
    },
  }
}
