/// <reference types="vitest/config" />
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { elementPlusStyles } from './foundation/build/element-plus-styles'
import { tailwindRuntime } from './foundation/build/tailwind-runtime'

const root = fileURLToPath(new URL('.', import.meta.url))

const FONT = /\.(woff2?|ttf)$/i
const IMAGE = /\.(png|jpe?g|gif|svg|webp|ico|avif)$/i

function assetFileName(name: string | undefined): string {
  const file = name ?? ''
  if (file.endsWith('.css')) return 'assets/css/[name]-[hash][extname]'
  const font = FONT.exec(file)
  if (font) return `assets/${font[1].toLowerCase()}/[name]-[hash][extname]`
  if (IMAGE.test(file)) return 'assets/img/[name]-[hash][extname]'
  return 'assets/[name]-[hash][extname]'
}

export default defineConfig({
  root,
  base: '/',
  publicDir: fileURLToPath(new URL('./public', import.meta.url)),
  envDir: root,
  plugins: [
    // Under Vitest, Element Plus runs in Node, which cannot import its style sheets.
    elementPlusStyles({ styles: !process.env.VITEST }),
    vue(),
    tailwindRuntime(),
  ],
  resolve: {
    alias: { '@': root },
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // The shell embeds dist/ and serves it itself; inlining small assets gains nothing.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/js/[name]-[hash].js',
        chunkFileNames: 'assets/js/[name]-[hash].js',
        assetFileNames: (info) => assetFileName(info.names?.[0] ?? info.name),
      },
    },
  },
  test: {
    environment: 'happy-dom',
    root,
    include: ['**/__tests__/**/*.test.ts'],
    exclude: ['node_modules/**', 'e2e/**'],
  },
})
