// The address and password formats the sign-in and binding forms check before sending anything.

// Local part, "@", dot-separated labels, then a top-level label of 2 to 6 letters or digits.
const EMAIL = /^[A-Za-z0-9_.-]+@(?:[A-Za-z0-9-]+\.)+[A-Za-z0-9]{2,6}$/
// 6 to 16 letters and digits, at least one of each.
const PASSWORD = /^(?=.*[A-Za-z])(?=.*\d)[A-Za-z\d]{6,16}$/

export const isEmail = (text: string): boolean => EMAIL.test(text)
export const isPassword = (text: string): boolean => PASSWORD.test(text)
