import { afterEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, ref } from 'vue';
import { use_layer, type LayerEscape } from '../../src/composables/layer_stack';

const cleanup: (() => void)[] = [];

afterEach(() => {
  for (const done of cleanup.splice(0)) done();
  document.body.innerHTML = '';
});

// A layer held while `open` is true, with a button of its own.
function layer(escape: LayerEscape) {
  const open = ref(true);
  const element = document.body.appendChild(document.createElement('div'));
  const inner = element.appendChild(document.createElement('button'));
  const close = vi.fn(() => (open.value = false));
  const scope = effectScope();
  scope.run(() => use_layer(() => open.value, { escape, close, element: () => element }));
  cleanup.push(() => scope.stop());
  return { open, element, inner, close, scope };
}

const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));

describe('the layer stack', () => {
  it.each([
    { name: 'the top layer closes', top: 'close' as const, closed: [false, true] },
    { name: 'a top layer that stays holds the one under it open too', top: 'stay' as const, closed: [false, false] },
    { name: 'a top layer that passes hands Escape to the one under it', top: 'pass' as const, closed: [true, false] },
  ])('on Escape, $name', ({ top, closed }) => {
    const lower = layer('close');
    const upper = layer(top);
    escape();
    expect([lower.close.mock.calls.length > 0, upper.close.mock.calls.length > 0]).toEqual(closed);
  });

  it('hears Escape no more once every layer has closed, nor one a popup has taken', () => {
    const only = layer('close');
    const taken = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    taken.preventDefault();
    window.dispatchEvent(taken);
    expect(only.close).not.toHaveBeenCalled();
    escape();
    escape();
    expect(only.close).toHaveBeenCalledTimes(1);
  });

  it('gives the focus back to the opener when it was left in the closed layer, else leaves it', async () => {
    const opener = document.body.appendChild(document.createElement('button'));
    const elsewhere = document.body.appendChild(document.createElement('input'));
    for (const [moveTo, expected] of [
      [null, opener],
      [elsewhere, elsewhere],
    ] as const) {
      opener.focus();
      const dialog = layer('close');
      dialog.inner.focus();
      dialog.open.value = false;
      moveTo?.focus();
      await nextTick();
      expect(document.activeElement).toBe(expected);
    }
  });

  it('leaves the stack when its scope goes, as an unmounted dialog does', () => {
    const lower = layer('close');
    const upper = layer('stay');
    upper.scope.stop();
    escape();
    expect(lower.close).toHaveBeenCalledTimes(1);
  });
});
