// The pop-up month calendar behind a date trigger: opening on the chosen (or today's) date within
// [min, max], placing the panel beside the trigger, moving the focus by day and closing on a choice.
// `DatePanel.vue` draws what it returns and hands it the panel's element.
import { computed, nextTick, ref, type Ref } from 'vue';
import { add_days, clamp_date, first_of_month, six_week_grid, today_text } from '../domain/dates';
import { place_date_panel, DATE_PANEL_SIZE, type PanelSize } from '../domain/panel_position';
import { random_uuid } from '../domain/ids';
import { use_dismissable_popup } from './dismissable_popup';

export interface DatePanelOptions {
  trigger: Ref<HTMLButtonElement | null>;
  min: () => string;
  max: () => string;
  // The valid date chosen now, or null.
  selected: () => string | null;
  in_range: (date: string) => boolean;
  choose: (date: string) => void;
  size?: PanelSize;
}

export function use_date_panel(options: DatePanelOptions) {
  const open = ref(false);
  const today = ref(today_text());
  const focusDate = ref(today.value);
  const shownMonth = ref(first_of_month(today.value));
  const position = ref<{ left: number; top: number; width: number } | null>(null);
  const { trigger } = options;
  const panel = ref<HTMLElement | null>(null);
  // Names the panel for the trigger's aria-controls.
  const id = `date-panel-${random_uuid()}`;
  const size = options.size ?? DATE_PANEL_SIZE;
  const selected = computed(() => options.selected());
  // The panel's template ref: the element while it is shown.
  const hold_panel = (element: unknown) => (panel.value = element instanceof HTMLElement ? element : null);
  const cells = computed(() => six_week_grid(shownMonth.value));

  const clamp = (date: string) => clamp_date(date, options.min(), options.max());
  const clamped_start = () => clamp(options.selected() ?? today.value);

  function day_button(date: string) {
    return panel.value?.querySelector<HTMLButtonElement>(`[data-date="${date}"]`) ?? null;
  }

  async function focus_day(date: string) {
    focusDate.value = date;
    shownMonth.value = first_of_month(date);
    await nextTick();
    day_button(date)?.focus({ preventScroll: true });
  }

  function place() {
    if (!trigger.value) return;
    const measured = panel.value?.getBoundingClientRect().height || null;
    position.value = place_date_panel(
      trigger.value.getBoundingClientRect(),
      measured,
      window.innerWidth,
      window.innerHeight,
      size,
    );
  }

  const popup = use_dismissable_popup({
    parts: () => [trigger.value, panel.value],
    dismiss: (returnFocus) => close(returnFocus),
    reposition: place,
    closeOnFocusOutside: true,
    escapeGoesNoFurther: true,
  });

  async function open_panel() {
    today.value = today_text();
    const start = clamped_start();
    focusDate.value = start;
    shownMonth.value = first_of_month(start);
    position.value = null;
    open.value = true;
    popup.start();
    await nextTick();
    place();
    await focus_day(start);
  }

  function close(returnFocus: boolean) {
    if (!open.value) return;
    open.value = false;
    popup.stop();
    if (returnFocus) trigger.value?.focus();
  }

  function toggle() {
    if (open.value) close(false);
    else void open_panel();
  }

  function choose(date: string) {
    if (!options.in_range(date)) return;
    options.choose(date);
    close(true);
  }

  function step(date: string, days: number) {
    void focus_day(clamp(add_days(date, days)));
  }

  return {
    id,
    open,
    today,
    focusDate,
    shownMonth,
    position,
    cells,
    hold_panel,
    size,
    selected,
    in_range: options.in_range,
    clamped_start,
    popup,
    close,
    toggle,
    choose,
    step,
  };
}

export type DatePanelModel = ReturnType<typeof use_date_panel>;
