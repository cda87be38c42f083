// The first-run and sign-in form: what was typed, whether it is busy and the error line under it.
import { reactive, readonly } from 'vue';
import type { AccountInput } from '../records/types';
import { error_text } from '../domain/errors';

export interface AuthFormState {
  username: string;
  password: string;
  busy: boolean;
  error: string;
}

export function create_auth_form() {
  const state = reactive<AuthFormState>({ username: '', password: '', busy: false, error: '' });

  function set_username(text: string) {
    state.username = text;
  }

  function set_password(text: string) {
    state.password = text;
  }

  // Runs `sign_in` with the trimmed name; nothing while busy or with an empty field. A failure
  // becomes the error line and the form stays filled.
  async function submit(sign_in: (input: AccountInput) => Promise<void>) {
    const username = state.username.trim();
    if (!username || !state.password || state.busy) return;
    state.busy = true;
    state.error = '';
    try {
      await sign_in({ username, password: state.password });
    } catch (error) {
      state.error = error_text(error);
    } finally {
      state.busy = false;
    }
  }

  function show_error(text: string) {
    state.error = text;
  }

  function forget_password() {
    state.password = '';
  }

  return { state: readonly(state), set_username, set_password, submit, show_error, forget_password };
}

export type AuthForm = ReturnType<typeof create_auth_form>;
