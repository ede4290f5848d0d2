// Opens URLs with the system's handler through the shell. The shell accepts only http, https,
// mailto and tel addresses; anything else rejects.
import { invoke } from './core'

/**
 * @param url the address to open
 * @param openWith an installed application to open it with; the system default when absent
 */
export function openUrl(url: string, openWith?: string): Promise<void> {
  return invoke('opener.open_url', { url, with: openWith ?? null })
}

/** Shows an item (an absolute path) in the system's file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke('opener.reveal_item_in_dir', { path })
}
