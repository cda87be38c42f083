// The notice at the bottom right: a new toast replaces the one on screen, and each one goes away
// TOAST_MS after it was shown.
import { reactive, readonly } from 'vue';

export const TOAST_MS = 2800;

export type ToastType = 'success' | 'error';

export interface Toast {
  text: string;
  type: ToastType;
  id: number;
}

export function create_toasts() {
  const state = reactive<{ toast: Toast | null }>({ toast: null });
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastId = 0;

  function show_toast(text: string, type: ToastType = 'success') {
    if (timer) clearTimeout(timer);
    state.toast = { text, type, id: ++lastId };
    timer = setTimeout(() => {
      state.toast = null;
      timer = null;
    }, TOAST_MS);
  }

  function dispose() {
    if (timer) clearTimeout(timer);
    timer = null;
  }

  return { state: readonly(state), show_toast, dispose };
}

export type Toasts = ReturnType<typeof create_toasts>;
