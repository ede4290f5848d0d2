import { customAlphabet } from 'nanoid'

export const ID_ALPHABET = '0123456789qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM'

// nanoid draws from crypto.getRandomValues, masks each byte to its low six bits and drops
// values outside the alphabet, so every character is equally likely.
const generate = customAlphabet(ID_ALPHABET, 10)

/** A random id of `size` characters: 5 for conversation and app ids, 10 for message ids. */
export function randomId(size: number): string {
  return generate(size)
}
