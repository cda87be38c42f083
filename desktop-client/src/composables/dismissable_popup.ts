// The dismissal every pop-up panel shares: a pointer press outside its parts (the trigger and the
// panel) and Escape close it; resizing and scrolling place it again on the next animation frame.
// Listening runs from `start` to `stop`, and stops by itself when the owning component goes away.
import { getCurrentScope, onScopeDispose } from 'vue';

export interface DismissablePopupOptions {
  // Presses (and focus moves) inside these keep the popup open.
  parts: () => (Node | null | undefined)[];
  // Escape asks for the focus to go back to the trigger; a press or focus outside does not.
  dismiss: (returnFocus: boolean) => void;
  reposition?: () => void;
  // A focus move outside closes it too.
  closeOnFocusOutside?: boolean;
  // Escape is caught before other handlers and goes no further, so that an enclosing dialog stays open.
  escapeGoesNoFurther?: boolean;
}

export function use_dismissable_popup(options: DismissablePopupOptions) {
  let listening = false;
  let frameRequest = 0;
  const escapeCapture = options.escapeGoesNoFurther === true;

  function on_outside(event: Event) {
    const target = event.target as Node | null;
    if (target && options.parts().some((part) => part?.contains(target))) return;
    options.dismiss(false);
  }

  function on_key(event: KeyboardEvent) {
    if (event.key !== 'Escape') return;
    if (escapeCapture) {
      event.preventDefault();
      event.stopPropagation();
    }
    options.dismiss(true);
  }

  function reposition_soon() {
    if (!options.reposition) return;
    cancelAnimationFrame(frameRequest);
    frameRequest = requestAnimationFrame(() => options.reposition?.());
  }

  function start() {
    if (listening) return;
    listening = true;
    document.addEventListener('pointerdown', on_outside, true);
    if (options.closeOnFocusOutside) document.addEventListener('focusin', on_outside, true);
    document.addEventListener('keydown', on_key, escapeCapture);
    if (options.reposition) {
      window.addEventListener('resize', reposition_soon);
      // Captured, so that scrolling inside any element counts too.
      window.addEventListener('scroll', reposition_soon, true);
    }
  }

  function stop() {
    if (!listening) return;
    listening = false;
    document.removeEventListener('pointerdown', on_outside, true);
    document.removeEventListener('focusin', on_outside, true);
    document.removeEventListener('keydown', on_key, escapeCapture);
    window.removeEventListener('resize', reposition_soon);
    window.removeEventListener('scroll', reposition_soon, true);
    cancelAnimationFrame(frameRequest);
  }

  if (getCurrentScope()) onScopeDispose(stop);

  return { start, stop, reposition_soon };
}
