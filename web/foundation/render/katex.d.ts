// KaTeX ships no type declarations; this is the one call the renderer makes.
declare module 'katex' {
  const katex: {
    renderToString(tex: string, options?: { displayMode?: boolean; throwOnError?: boolean; [option: string]: unknown }): string
  }
  export default katex
}
