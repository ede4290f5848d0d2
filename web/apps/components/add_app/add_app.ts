import type { AppRecord } from '../../data/app-data'

/** What the editor is opened with: a record and its position to edit, or a preset category. */
export interface AddAppArg {
  data?: AppRecord
  index?: number
  type?: string
}

export const addAppEmits = {
  /** @description a new app was created in this category */
  success: (type: string) => typeof type === 'string',
  /** @description an app was changed; a copy of the edited record */
  change: (record: AppRecord) => !!record,
  /** @description the app with this id was deleted */
  deleteApp: (id: string) => typeof id === 'string',
}
