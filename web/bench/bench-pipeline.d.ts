// Resolved by the benchmark's build to the pipeline under test.
declare module '@bench-pipeline' {
  export function createPipeline(): {
    ready?(): Promise<void>
    arrive(box: Element, text: string): void
    finish(box: Element, text: string): void
  }
}
