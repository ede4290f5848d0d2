/** One web source as the reference list shows it. */
export interface ReferenceItem {
  title: string
  url: string
  logo_url?: string
  site_name?: string
}
