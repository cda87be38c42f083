import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { reactive, ref } from 'vue';
import UpdateDialog from '../../src/layout/UpdateDialog.vue';
import { WORKSPACE_KEY, type WorkspaceParts } from '../../src/composables/workspace_context';

// Each body renders when the test says so, or fails.
const renders = new Map<string, { resolve: (html: string) => void; reject: (error: unknown) => void }>();
vi.mock('../../src/platform/update_notes', () => ({
  render_update_notes: (body: string) =>
    new Promise<string>((resolve, reject) => renders.set(body, { resolve, reject })),
}));

let wrapper: VueWrapper | null = null;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  renders.clear();
});

const notice_of = (body: string) => ({
  id: body,
  updateInfo: { currentVersion: '1.0.0', latestVersion: '1.1.0', body, installed: false },
});

function open_dialog(body: string) {
  const shown = ref(notice_of(body));
  const state = reactive({ dialogOpen: true, installing: false, installError: '', progress: 0, progressText: '' });
  const updates = {
    state,
    dialog_notice: () => shown.value,
    dialog_installed: () => false,
    close_dialog: () => (state.dialogOpen = false),
    install_shown: () => {},
  };
  wrapper = mount(UpdateDialog, {
    attachTo: document.body,
    global: { provide: { [WORKSPACE_KEY as symbol]: { updates } as unknown as WorkspaceParts } },
  });
  return shown;
}

const notes = () => document.querySelector('.update-notes')?.innerHTML ?? null;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the update dialog notes', () => {
  it('never shows the notes of the notice shown before', async () => {
    const shown = open_dialog('first');
    renders.get('first')!.resolve('<p>first notes</p>');
    await vi.waitFor(() => expect(notes()).toContain('first notes'));
    shown.value = notice_of('second');
    await settle();
    expect(notes()).not.toContain('first notes');
    renders.get('second')!.resolve('<p>second notes</p>');
    await vi.waitFor(() => expect(notes()).toContain('second notes'));
  });

  it('a renderer that fails leaves the notes empty and the dialog working', async () => {
    open_dialog('broken');
    renders.get('broken')!.reject(new Error('chunk failed to load'));
    await settle();
    expect(notes()).toBe('');
    expect(document.querySelector('.update-install')).not.toBeNull();
  });
});
