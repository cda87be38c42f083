// The page's own yes-or-no question: the shell refuses the native confirm, so a question is asked in
// the page and its answer resolves a promise. One question at a time; a newer one answers the
// older "no".
import { reactive, readonly } from 'vue';

export interface ConfirmQuestion {
  text: string;
  confirmLabel: string;
  cancelLabel: string;
  // The yes answer does something that cannot be undone.
  danger: boolean;
}

export type ConfirmOptions = Partial<Omit<ConfirmQuestion, 'text'>>;

export function create_confirm_dialog() {
  const state = reactive<{ question: ConfirmQuestion | null }>({ question: null });
  let settle: ((yes: boolean) => void) | null = null;

  function answer(yes: boolean) {
    const resolve = settle;
    settle = null;
    state.question = null;
    resolve?.(yes);
  }

  function ask_confirmation(text: string, options: ConfirmOptions = {}): Promise<boolean> {
    answer(false);
    state.question = { text, confirmLabel: '确定', cancelLabel: '取消', danger: false, ...options };
    return new Promise((resolve) => {
      settle = resolve;
    });
  }

  return { state: readonly(state), ask_confirmation, answer, dispose: () => answer(false) };
}

export type ConfirmDialog = ReturnType<typeof create_confirm_dialog>;
