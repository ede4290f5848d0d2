import { describe, expect, it } from 'vitest'
import { isEmail, isPassword } from '../formats'
import { nameProblem } from '../../components/my_info/name-rule'
import { redirectMessage } from '../redirect-message'

describe('e-mail format for a code request', () => {
  it.each([
    ['a@b.cn', true],
    ['first.last-x_y@mail.example.com', true],
    ['user@sub.domain.example.org', true],
    ['x@host.museum', true], // six letters is the longest top-level label
    ['x@host.co2', true],
    ['x@host.c', false], // one character after the last dot
    ['x@host.abcdefg', false], // seven
    ['x@host', false],
    ['@host.cn', false],
    ['x@.cn', false],
    ['x@host..cn', false],
    ['x y@host.cn', false],
    ['x+tag@host.cn', false],
    ['x@ho_st.cn', false],
    ['x@host.cn ', false],
    ['', false],
  ])('%j → %s', (text, ok) => {
    expect(isEmail(text)).toBe(ok)
  })
})

describe('password format', () => {
  it.each([
    ['abc123', true],
    ['A1b2C3d4E5f6G7h8', true], // 16
    ['ab12c', false], // 5
    ['A1b2C3d4E5f6G7h8i', false], // 17
    ['abcdef', false], // letters only
    ['123456', false], // digits only
    ['abc12!', false], // a symbol
    ['abc 123', false],
    ['abc12３', false], // a full-width digit
    ['ａbc123', false], // a full-width letter
    ['', false],
  ])('%j → %s', (text, ok) => {
    expect(isPassword(text)).toBe(ok)
  })
})

describe('display name rule', () => {
  it.each([
    ['', '请输入名称'],
    ['一', undefined],
    ['十个字的名字刚好十个', undefined],
    ['十一个字的名字超过了限', '名称长度超过限制'],
    ['🐱🐱🐱🐱🐱🐱🐱🐱🐱🐱', undefined], // ten characters outside the basic plane
    ['abcdefghijk', '名称长度超过限制'],
  ])('%j → %s', (text, problem) => {
    expect(nameProblem(text)).toBe(problem)
  })
})

describe('redirect message', () => {
  it.each([
    ['abc', 'Xy12345678', 'wx_success$abc'],
    ['abc', 'bind', 'wx_bind$abc'],
    [undefined, 'bind', 'wx_error1'],
    ['abc', undefined, 'wx_error1'],
    ['', 'x', 'wx_error1'],
  ])('code %j, state %j → %s', (code, state, message) => {
    expect(redirectMessage(code, state)).toBe(message)
  })
})
