import { SITE_URL } from '../../config'

/** The product's web address as the bar shows it: no scheme, no trailing slash. */
export function siteLabel(url: string = SITE_URL): string {
  return url.replace(/^https?:\/\//, '').replace(/\/$/, '')
}

export const pageBarEmits = {
  /** @description a click anywhere on the bar */
  back: () => true,
}
