// Toasts and modal boxes. Every user-facing failure is a toast; boxes only confirm or alert.
import { ElMessage, ElMessageBox, type ElMessageBoxOptions } from 'element-plus'
// Styles come with the full Element Plus sheet that the entry loads.

export type ToastKind = 'info' | 'warning' | 'success' | 'error'

/** Shows a short toast; `duration` in milliseconds (Element Plus default when omitted). */
export function toast(kind: ToastKind, message: string, duration?: number) {
  return ElMessage({ type: kind, message, ...(duration === undefined ? {} : { duration }) })
}

/** Resolves when "确定" is chosen, rejects on "取消" or when the box is dismissed. */
export function confirmBox(message: string, title = '提示', kind: ToastKind = 'warning', options: ElMessageBoxOptions = {}) {
  return ElMessageBox.confirm(message, title, {
    confirmButtonText: '确定',
    cancelButtonText: '取消',
    type: kind,
    ...options,
  })
}

export function alertBox(message: string, title = '提示', kind: ToastKind = 'warning') {
  return ElMessageBox.alert(message, title, { confirmButtonText: '确定', type: kind })
}
