import { describe, expect, it } from 'vitest';
import { drop_index, edge_scroll_step } from '../../../src/domain/child_drag';

// Three rows of 40 px from y = 100.
const ROWS = [
  { top: 100, bottom: 140 },
  { top: 140, bottom: 180 },
  { top: 180, bottom: 220 },
];

describe('drop_index', () => {
  const cases = [
    { name: 'first row, upper half: before it', from: 2, y: 110, to: 0 },
    { name: 'first row, lower half: after it', from: 2, y: 130, to: 1 },
    { name: 'own row: no move', from: 1, y: 150, to: null },
    { name: 'below every row: after the last', from: 0, y: 400, to: 2 },
    { name: 'lower half of its own row: no move', from: 0, y: 139, to: null },
    { name: 'lower half of the next row: after it', from: 0, y: 170, to: 1 },
  ];
  it.each(cases)('$name', ({ from, y, to }) => {
    expect(drop_index(ROWS, from, y)).toBe(to);
  });
});

describe('edge_scroll_step', () => {
  const cases = [
    { name: 'outside the body', y: 90, step: 0 },
    { name: 'in the middle', y: 300, step: 0 },
    { name: 'at the very top', y: 100, step: -10 },
    { name: 'halfway into the top band', y: 120, step: -5 },
    { name: 'at the very bottom', y: 500, step: 10 },
  ];
  it.each(cases)('$name', ({ y, step }) => {
    expect(edge_scroll_step(y, 100, 500)).toBe(step);
  });

  it('narrows the band to a third of a short body', () => {
    // A 60 px body has a 20 px band: 10 px deep is half speed.
    expect(edge_scroll_step(110, 100, 160)).toBe(-5);
    expect(edge_scroll_step(130, 100, 160)).toBe(0);
  });
});
