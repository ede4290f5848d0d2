export { default as PageBar } from './page-bar.vue'
export * from './page-bar'
