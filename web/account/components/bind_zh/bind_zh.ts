/** What the binding dialog adds to the signed-in account. */
export type BindKind = 'email' | 'wx'
