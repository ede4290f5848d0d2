// The shell window the page lives in: the operations its title bar needs and the granted
// queries, each one bridge call on the window "main".
import { invoke } from './core'

export interface Size {
  width: number
  height: number
}

export interface Position {
  x: number
  y: number
}

export interface Monitor {
  name: string
  position: Position
  size: Size
  scaleFactor: number
}

export type Theme = 'light' | 'dark'

export class ShellWindow {
  constructor(readonly label: string) {}

  minimize(): Promise<void> {
    return invoke('window.minimize')
  }
  close(): Promise<void> {
    return invoke('window.close')
  }
  hide(): Promise<void> {
    return invoke('window.hide')
  }
  show(): Promise<void> {
    return invoke('window.show')
  }
  destroy(): Promise<void> {
    return invoke('window.destroy')
  }
  /** Moves the window with the pointer; call from a left-button press. */
  startDragging(): Promise<void> {
    return invoke('window.start_dragging')
  }
  toggleMaximize(): Promise<void> {
    return invoke('window.toggle_maximize')
  }

  title(): Promise<string> {
    return invoke('window.title')
  }
  theme(): Promise<Theme> {
    return invoke('window.theme')
  }
  scaleFactor(): Promise<number> {
    return invoke('window.scale_factor')
  }
  innerSize(): Promise<Size> {
    return invoke('window.inner_size')
  }
  outerSize(): Promise<Size> {
    return invoke('window.outer_size')
  }
  innerPosition(): Promise<Position> {
    return invoke('window.inner_position')
  }
  outerPosition(): Promise<Position> {
    return invoke('window.outer_position')
  }
  currentMonitor(): Promise<Monitor | null> {
    return invoke('window.current_monitor')
  }
  cursorPosition(): Promise<Position> {
    return invoke('window.cursor_position')
  }
  isMaximized(): Promise<boolean> {
    return invoke('window.is_maximized')
  }
  isMinimized(): Promise<boolean> {
    return invoke('window.is_minimized')
  }
  isFullscreen(): Promise<boolean> {
    return invoke('window.is_fullscreen')
  }
  isFocused(): Promise<boolean> {
    return invoke('window.is_focused')
  }
  isVisible(): Promise<boolean> {
    return invoke('window.is_visible')
  }
  isDecorated(): Promise<boolean> {
    return invoke('window.is_decorated')
  }
  isResizable(): Promise<boolean> {
    return invoke('window.is_resizable')
  }
}

const main = new ShellWindow('main')

/** The window "main", the only window of the shell. */
export function getCurrentWindow(): ShellWindow {
  return main
}

/** The attribute that makes an element a drag region of the window (the shell handles it). */
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region'
