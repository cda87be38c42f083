// A signed-in frame on a fake bridge with its workspace mounted on one view, as the app mounts it.
import { mount, type VueWrapper } from '@vue/test-utils';
import { vi } from 'vitest';
import type { Component } from 'vue';
import AppWorkspace from '../../src/layout/AppWorkspace.vue';
import ConfirmDialog from '../../src/layout/ConfirmDialog.vue';
import { create_frame, type Frame } from '../../src/composables/frame';
import { FRAME_KEY } from '../../src/composables/frame_context';
import type { ViewId } from '../../src/domain/views';
import { FakeBridge, flush } from './fake_bridge';

export class WorkspaceFixture {
  bridge!: FakeBridge;
  frame!: Frame;
  private wrapper: VueWrapper | null = null;

  // Boots the frame once `setup` has set the bridge's answers.
  async boot(setup: (bridge: FakeBridge) => void) {
    this.bridge = new FakeBridge().install();
    setup(this.bridge);
    this.frame = create_frame();
    await this.frame.boot();
    await flush();
  }

  // Shows `view` with the week and month on `today`; `extra` components are mounted beside it.
  async show(view: ViewId, today: string, extra: Record<string, Component> = {}) {
    this.unmount();
    this.frame.navigation.select_view(view);
    this.frame.calendar.show_week(today);
    this.frame.calendar.show_month(today);
    const names = Object.keys(extra).map((name) => `<${name} />`).join('');
    this.wrapper = mount(
      { components: { AppWorkspace, ConfirmDialog, ...extra }, template: `<AppWorkspace /><ConfirmDialog />${names}` },
      { global: { provide: { [FRAME_KEY]: this.frame } }, attachTo: document.body },
    );
    await flush();
  }

  unmount() {
    this.wrapper?.unmount();
    this.wrapper = null;
  }

  dispose() {
    this.unmount();
    this.frame?.dispose();
    FakeBridge.uninstall();
    document.body.innerHTML = '';
    vi.useRealTimers();
  }
}
