import { describe, expect, it } from 'vitest';
import { json_equal } from '../../../src/domain/record_reuse';

describe('json_equal', () => {
  it.each([
    { name: 'the same nested data', a: { x: [1, { y: 'z' }], n: null }, b: { x: [1, { y: 'z' }], n: null }, equal: true },
    { name: 'members in another order', a: { x: 1, y: 2 }, b: { y: 2, x: 1 }, equal: true },
    { name: 'a member changed deep inside', a: { x: [1, { y: 'z' }] }, b: { x: [1, { y: 'w' }] }, equal: false },
    { name: 'an array member changed', a: { offsets: [10, 30] }, b: { offsets: [10, 60] }, equal: false },
    { name: 'a member missing on one side', a: { x: 1, y: null }, b: { x: 1 }, equal: false },
    { name: 'a member added on one side', a: { x: 1 }, b: { x: 1, y: null }, equal: false },
    { name: 'null against a missing member of the same count', a: { x: 1, y: null }, b: { x: 1, z: null }, equal: false },
    { name: 'an array against an object with its indexes', a: [1], b: { 0: 1 }, equal: false },
    { name: 'a number against its text', a: { x: 1 }, b: { x: '1' }, equal: false },
    { name: 'null against an empty object', a: null, b: {}, equal: false },
  ])('$name: $equal', ({ a, b, equal }) => {
    expect(json_equal(a, b)).toBe(equal);
    expect(json_equal(b, a)).toBe(equal);
  });
});
