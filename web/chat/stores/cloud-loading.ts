/**
 * The chat page's cloud-loading flag: true while the start-up reads or a read on opening run.
 * The page shows its spinner and refuses to send while it is true.
 */
import { ref } from 'vue'

export const cloudLoading = ref(false)
