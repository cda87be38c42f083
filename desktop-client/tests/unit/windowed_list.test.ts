// A windowed list whose items change while one of its drawn cards has the focus: the card that
// holds the focus stays drawn wherever the new list puts it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { h, nextTick } from 'vue';
import { mount, type VueWrapper } from '@vue/test-utils';
import WindowedList from '../../src/components/shared/WindowedList.vue';

type Item = { id: string };
const items = (prefix: string, count: number): Item[] => Array.from({ length: count }, (_, i) => ({ id: `${prefix}${i}` }));

// jsdom has no IntersectionObserver; this one never reports, as when nothing scrolls.
class QuietObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

let wrapper: VueWrapper | null = null;

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', QuietObserver);
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.unstubAllGlobals();
});

describe('WindowedList', () => {
  const ITEM_HEIGHT = 100;

  // As when a reload after a background sync brings tasks that sort before the focused card.
  it('keeps the focused card drawn when cards are inserted before it', async () => {
    const first = items('a', 200);
    wrapper = mount(WindowedList, {
      attachTo: document.body,
      props: { items: first, itemHeight: ITEM_HEIGHT, scroller: '.none' },
      slots: { item: ({ item }: { item: Item }) => h('button', { 'data-id': item.id }, item.id) },
    });
    const drawnAtFirst = wrapper.findAll('[data-id]').length;
    expect(drawnAtFirst).toBeGreaterThan(3);
    expect(drawnAtFirst).toBeLessThan(200);
    (wrapper.get('[data-id="a2"]').element as HTMLElement).focus();
    expect((document.activeElement as HTMLElement | null)?.dataset.id).toBe('a2');

    await wrapper.setProps({ items: [...items('new', 40), ...first] });
    await nextTick();
    expect(wrapper.find('[data-id="a2"]').exists()).toBe(true);
    expect((document.activeElement as HTMLElement | null)?.dataset.id).toBe('a2');
  });
});
