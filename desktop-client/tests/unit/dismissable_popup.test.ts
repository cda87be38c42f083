import { afterEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import { use_dismissable_popup, type DismissablePopupOptions } from '../../src/composables/dismissable_popup';

const cleanup: (() => void)[] = [];

afterEach(() => {
  for (const done of cleanup.splice(0)) done();
  document.body.innerHTML = '';
});

function popup_with(options: Partial<DismissablePopupOptions> = {}) {
  const trigger = document.body.appendChild(document.createElement('button'));
  const panel = document.body.appendChild(document.createElement('div'));
  const inner = panel.appendChild(document.createElement('button'));
  const elsewhere = document.body.appendChild(document.createElement('input'));
  const dismiss = vi.fn();
  const scope = effectScope();
  const popup = scope.run(() => use_dismissable_popup({ parts: () => [trigger, panel], dismiss, ...options }))!;
  cleanup.push(() => scope.stop());
  popup.start();
  return { popup, scope, dismiss, trigger, inner, elsewhere };
}

const press = (target: Element) => target.dispatchEvent(new Event('pointerdown', { bubbles: true }));
const escape = (target: Element) => target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));

describe('use_dismissable_popup', () => {
  it.each([
    { name: 'a press on the trigger', act: (p: ReturnType<typeof popup_with>) => press(p.trigger), expected: [] },
    { name: 'a press inside the panel', act: (p: ReturnType<typeof popup_with>) => press(p.inner), expected: [] },
    { name: 'a press outside', act: (p: ReturnType<typeof popup_with>) => press(p.elsewhere), expected: [[false]] },
    { name: 'Escape', act: (p: ReturnType<typeof popup_with>) => escape(p.inner), expected: [[true]] },
    { name: 'another key', act: (p: ReturnType<typeof popup_with>) => p.inner.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })), expected: [] },
    { name: 'a focus move outside, not asked for', act: (p: ReturnType<typeof popup_with>) => p.elsewhere.focus(), expected: [] },
  ])('$name dismisses with $expected', ({ act, expected }) => {
    const popup = popup_with();
    act(popup);
    expect(popup.dismiss.mock.calls).toEqual(expected);
  });

  it('closes on a focus move outside only when asked, and not on one inside', () => {
    const popup = popup_with({ closeOnFocusOutside: true });
    popup.inner.focus();
    expect(popup.dismiss).not.toHaveBeenCalled();
    popup.elsewhere.focus();
    expect(popup.dismiss.mock.calls).toEqual([[false]]);
  });

  it.each([
    { goesNoFurther: true, reachesOthers: false },
    { goesNoFurther: false, reachesOthers: true },
  ])('with escapeGoesNoFurther $goesNoFurther, Escape reaches an enclosing handler: $reachesOthers', ({ goesNoFurther, reachesOthers }) => {
    const popup = popup_with({ escapeGoesNoFurther: goesNoFurther });
    const enclosing = vi.fn();
    document.addEventListener('keydown', enclosing);
    cleanup.push(() => document.removeEventListener('keydown', enclosing));
    escape(popup.inner);
    expect(popup.dismiss.mock.calls).toEqual([[true]]);
    expect(enclosing).toHaveBeenCalledTimes(reachesOthers ? 1 : 0);
  });

  it('places again once per animation frame on resize and scroll', async () => {
    const reposition = vi.fn();
    popup_with({ reposition });
    window.dispatchEvent(new Event('resize'));
    document.body.dispatchEvent(new Event('scroll'));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    expect(reposition).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'stop', end: (p: ReturnType<typeof popup_with>) => p.popup.stop() },
    { name: 'the end of the owning scope', end: (p: ReturnType<typeof popup_with>) => p.scope.stop() },
  ])('listens no more after $name', ({ end }) => {
    const popup = popup_with();
    end(popup);
    press(popup.elsewhere);
    escape(popup.inner);
    expect(popup.dismiss).not.toHaveBeenCalled();
  });
});
