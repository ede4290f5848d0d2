// Title bar wiring: the window interface comes from the shell's bridge modules, loaded in the
// background; the buttons get their handlers 500 ms after it has loaded.

export interface WindowControls {
  minimize(): Promise<unknown>
  close(): Promise<unknown>
}

type WindowModule = { getCurrentWindow(): WindowControls }

const windowModule = import.meta.glob<WindowModule>('./shell/window.ts')

export const WIRING_DELAY_MS = 500

export async function loadWindowControls(): Promise<WindowControls> {
  const load = windowModule['./shell/window.ts']
  if (!load) throw new Error('[titlebar] the window interface is not part of this build')
  return (await load()).getCurrentWindow()
}

function logFailure(error: unknown) {
  console.error('[titlebar]', error)
}

/** Attaches minimize and close to their buttons once the window interface is ready. */
export function wireTitlebar(
  root: ParentNode = document,
  load: () => Promise<WindowControls> = loadWindowControls,
  delayMs = WIRING_DELAY_MS,
): Promise<void> {
  return load().then(
    (controls) =>
      new Promise<void>((resolve) => {
        setTimeout(() => {
          root.querySelector('#titlebar-minimize')?.addEventListener('click', () => {
            controls.minimize().catch(logFailure)
          })
          root.querySelector('#titlebar-close')?.addEventListener('click', () => {
            controls.close().catch(logFailure)
          })
          resolve()
        }, delayMs)
      }),
    logFailure,
  )
}
