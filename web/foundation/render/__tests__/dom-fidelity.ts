// happy-dom answers `nodeName` from getters on each node class, while Node.prototype's own
// getter (the one DOMPurify reads, as browsers define it there) answers ''. Without this every
// node looks unknown to the sanitiser, and the tests would judge a different sanitiser from
// the one browsers run. Remove when happy-dom defines it on Node.prototype.
const base = Object.getOwnPropertyDescriptor(Node.prototype, 'nodeName')?.get

function derivedGetter(node: Node): (() => string) | undefined {
  for (let proto = Object.getPrototypeOf(node); proto && proto !== Node.prototype; proto = Object.getPrototypeOf(proto)) {
    const getter = Object.getOwnPropertyDescriptor(proto, 'nodeName')?.get
    if (getter) return getter
  }
  return undefined
}

if (base && base.call(document.createElement('p')) === '') {
  Object.defineProperty(Node.prototype, 'nodeName', {
    configurable: true,
    get(this: Node) {
      return (derivedGetter(this) ?? base).call(this)
    },
  })
}

// Clicking a test link must never leave for the network: happy-dom follows an anchor's
// target before a delegated listener further up has had the chance to cancel it.
const settings = (window as unknown as { happyDOM?: { settings: { navigation: Record<string, boolean> } } }).happyDOM?.settings
if (settings) {
  settings.navigation.disableMainFrameNavigation = true
  settings.navigation.disableChildPageNavigation = true
  settings.navigation.disableChildFrameNavigation = true
}
