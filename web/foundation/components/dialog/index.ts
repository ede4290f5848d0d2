export { default as Dialog } from './dialog.vue'
export * from './dialog'
