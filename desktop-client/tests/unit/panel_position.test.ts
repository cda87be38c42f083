import { describe, expect, it } from 'vitest';
import { place_date_panel, place_overflow_panel } from '../../src/domain/panel_position';

// A 32 px high trigger, 120 px wide, in a 1000 × 800 window unless a row says otherwise.
const trigger = (left: number, top: number) => ({ left, top, width: 120, height: 32 });

describe('place_date_panel', () => {
  it.each([
    { name: 'below the trigger when it fits', at: trigger(100, 100), height: 300, expected: { left: 100, top: 140, width: 272 } },
    { name: 'the 348 px guess before it is measured', at: trigger(100, 400), height: null, expected: { left: 100, top: 440, width: 272 } },
    { name: 'below, lifted 8 px off the bottom, when below is not smaller', at: trigger(100, 380), height: 400, expected: { left: 100, top: 392, width: 272 } },
    { name: 'above when there is more room there', at: trigger(100, 600), height: 300, expected: { left: 100, top: 292, width: 272 } },
    { name: 'never closer than 8 px to the top', at: trigger(100, 500), height: 700, expected: { left: 100, top: 8, width: 272 } },
    { name: 'kept 8 px inside the right edge', at: trigger(900, 100), height: 300, expected: { left: 720, top: 140, width: 272 } },
  ])('$name', ({ at, height, expected }) => {
    expect(place_date_panel(at, height, 1000, 800)).toEqual(expected);
  });

  it('narrows to the window less 16 px and keeps 8 px from the left', () => {
    expect(place_date_panel(trigger(0, 100), 300, 250, 800)).toEqual({ left: 8, top: 140, width: 234 });
  });
});

describe('place_overflow_panel', () => {
  const button = (left: number, top: number) => ({ left, top, width: 30, height: 20 });
  it.each([
    { why: 'below the button, the cell less 14 px', at: button(100, 100), cell: 250, height: 200, window: [1200, 800], expected: { left: 100, top: 126, width: 236 } },
    { why: 'at least 220 px wide', at: button(100, 100), cell: 150, height: 200, window: [1200, 800], expected: { left: 100, top: 126, width: 220 } },
    { why: 'at most 320 px wide', at: button(100, 100), cell: 500, height: 200, window: [1200, 800], expected: { left: 100, top: 126, width: 320 } },
    { why: 'kept 12 px inside on the right', at: button(1100, 100), cell: 250, height: 200, window: [1200, 800], expected: { left: 952, top: 126, width: 236 } },
    { why: 'above when it does not fit below', at: button(100, 600), cell: 250, height: 200, window: [1200, 800], expected: { left: 100, top: 394, width: 236 } },
    { why: 'never above the top margin', at: button(100, 150), cell: 250, height: 700, window: [1200, 760], expected: { left: 100, top: 12, width: 236 } },
    { why: 'no wider than the window less 24 px', at: button(5, 100), cell: 300, height: 100, window: [230, 800], expected: { left: 12, top: 126, width: 206 } },
  ])('$why', ({ at, cell, height, window: [width, windowHeight], expected }) => {
    expect(place_overflow_panel(at, cell, height, width!, windowHeight!)).toEqual(expected);
  });
});
