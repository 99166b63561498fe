// The benchmark's verdict on size, which fails CI when a program grows past
// its goal above its floor.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { goal, overTheFloor } from './size_floor.js';

const cases = [
  { case: 'exactly at the goal', size: 10500, floor: 10000, over: false },
  { case: 'a byte past the goal', size: 10501, floor: 10000, over: true },
  { case: 'well within', size: 10100, floor: 10000, over: false },
  { case: 'smaller than its floor', size: 9900, floor: 10000, over: false },
  { case: 'twice its floor', size: 20000, floor: 10000, over: true },
];

test('a program is over when it is more than the goal above its floor, and only then', () => {
  assert.equal(goal, 5);
  for (const { case: description, size, floor, over } of cases) {
    const found = overTheFloor([{ name: 'Chosen_Order', size, floor }]);
    assert.equal(found.length, over ? 1 : 0, description);
  }
});

test('each program over its floor has a line with its size, its floor and how far above it is', () => {
  const found = overTheFloor([
    { name: 'Fixed_Order', size: 10200, floor: 10000 },
    { name: 'Chosen_Order', size: 10600, floor: 10000 },
    { name: 'Action_Table_Menu', size: 12345, floor: 11000 },
  ]);
  assert.deepEqual(found.map((program) => program.line), [
    'Chosen_Order: 10600 bytes with gzip, 6.00 % above its floor of 10000 bytes; the goal is at most 5 %',
    'Action_Table_Menu: 12345 bytes with gzip, 12.23 % above its floor of 11000 bytes; the goal is at most 5 %',
  ]);
});

test('a tighter limit is the one applied and named', () => {
  const [found] = overTheFloor([{ name: 'Fixed_Order', size: 10200, floor: 10000 }], 1);
  assert.match(found.line, /2\.00 % above .* at most 1 %$/);
});

test('a missing size or floor stops the verdict rather than passing it', () => {
  for (const [size, floor] of [[10000, 0], [0, 10000], [NaN, 10000], [10000, undefined]]) {
    assert.throws(() => overTheFloor([{ name: 'Fixed_Order', size, floor }]), /no size to weigh/, `${size} beside ${floor}`);
  }
});
