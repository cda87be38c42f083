// The open dialog layers, lowest first. Escape goes to the top layer only: it closes it, leaves it
// open ("stay", a dialog whose Escape must not lose what it holds), or hands it to the layer under
// it ("pass"). A closing layer gives the focus back to where it was when the layer opened, if that
// element is still in the page. Popups (menus, date panels) are not layers: they close through
// use_dismissable_popup, and one that catches Escape keeps it from every layer.
import { getCurrentScope, nextTick, onScopeDispose, watch } from 'vue';

export type LayerEscape = 'close' | 'stay' | 'pass';

interface Layer {
  escape: () => LayerEscape;
  close: () => void;
  returnFocus: HTMLElement | null;
}

// The focus was left behind: on the body, on a removed element, or in the layer that closed (its
// element may still fade out).
function stranded(element: HTMLElement | null): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected || !!element?.contains(active);
}

const stack: Layer[] = [];

function on_key(event: KeyboardEvent) {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  for (let i = stack.length - 1; i >= 0; i -= 1) {
    const layer = stack[i]!;
    const escape = layer.escape();
    if (escape === 'pass') continue;
    if (escape === 'close') layer.close();
    return;
  }
}

function push(layer: Layer) {
  if (stack.length === 0) window.addEventListener('keydown', on_key);
  stack.push(layer);
}

function pop(layer: Layer, element: HTMLElement | null) {
  const index = stack.indexOf(layer);
  if (index < 0) return;
  stack.splice(index, 1);
  if (stack.length === 0) window.removeEventListener('keydown', on_key);
  // Once the page has drawn without the layer.
  void nextTick(() => {
    const target = layer.returnFocus;
    if (target?.isConnected && stranded(element)) target.focus();
  });
}

export interface LayerOptions {
  escape?: LayerEscape | (() => LayerEscape);
  close: () => void;
  // The layer's own element, when it has one.
  element?: () => HTMLElement | null | undefined;
}

// Holds a layer in the stack while `open` answers true, and for no longer than the calling scope.
export function use_layer(open: () => boolean, options: LayerOptions) {
  const escape = typeof options.escape === 'function' ? options.escape : () => (options.escape as LayerEscape) ?? 'close';
  let layer: Layer | null = null;
  const stop = watch(
    open,
    (now) => {
      if (now && !layer) {
        const active = document.activeElement;
        layer = { escape, close: options.close, returnFocus: active instanceof HTMLElement ? active : null };
        push(layer);
      } else if (!now && layer) {
        pop(layer, options.element?.() ?? null);
        layer = null;
      }
    },
    { immediate: true, flush: 'sync' },
  );
  if (getCurrentScope())
    onScopeDispose(() => {
      stop();
      if (layer) pop(layer, options.element?.() ?? null);
      layer = null;
    });
}
