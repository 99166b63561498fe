// The step meter under node, on modules small enough to write by hand: what
// a bulk copy or fill costs, and where the meter says the budget ran out
// or the engine trapped, in the code as it was linked.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pageModule as load } from './built_site.js';
import { oneFunctionModule, uleb } from './wasm_fixtures.js';

// A module of one function, run() -> (), whose body is the code given, with
// one page of memory; and where that code begins, as a code address.
const moduleOf = (code) => oneFunctionModule({ result: null, code });

const i32 = (value) => [0x41, ...(value < 64 ? [value] : uleb(value))];

describe('the step meter', () => {
  let meter;
  let stopPlace;
  before(async () => {
    meter = await load('worker/step_meter.js');
    stopPlace = await load('worker/stop_place.js');
  });

  const budget = 1_000_000;
  function spent(code) {
    const { bytes } = meter.meterSteps(moduleOf(code).bytes);
    const { exports } = /** @type {any} */ (new WebAssembly.Instance(new WebAssembly.Module(bytes)));
    exports[meter.meterExports.stepsLeft].value = budget;
    exports.run();
    return budget - exports[meter.meterExports.stepsLeft].value;
  }

  // memory.copy (0xfc 10) and memory.fill (0xfc 11) of size bytes.
  const copy = (size) => [...i32(1024), ...i32(0), ...i32(size), 0xfc, 10, 0, 0];
  const fill = (size) => [...i32(0), ...i32(7), ...i32(size), 0xfc, 11, 0];
  for (const [what, operation] of [['memory.copy', copy], ['memory.fill', fill]]) {
    test(`${what} is charged by its size, a step for each ${16} bytes`, () => {
      const unit = meter.bytesPerStep;
      const base = spent(operation(0));
      for (const size of [unit - 1, unit, 1000, 60000]) {
        assert.equal(spent(operation(size)) - base, Math.floor(size / unit), `${what} of ${size} bytes`);
      }
    });
  }

  test('where the budget runs out, stopped_at holds the code address, as linked, of the code that found it spent', () => {
    // Straight-line code, then a loop that never ends: the loop's stretch starts after `loop`.
    const leading = [...i32(1), 0x1a];
    const code = [...leading, 0x03, 0x40, 0x0c, 0x00, 0x0b];
    const { bytes, codeAddress } = moduleOf(code);
    const metered = meter.meterSteps(bytes);
    const { exports } = /** @type {any} */ (new WebAssembly.Instance(new WebAssembly.Module(metered.bytes)));
    exports[meter.meterExports.stepsLeft].value = budget;
    assert.throws(() => exports.run(), WebAssembly.RuntimeError);
    assert.ok(exports[meter.meterExports.stepsLeft].value < 0);
    const loopBody = codeAddress + leading.length + 2;
    assert.equal(exports[meter.meterExports.stoppedAt].value, loopBody);
  });

  test('an offset of the metered module, as the engine\'s stack names it, is mapped back to the code address as linked', (context) => {
    const leading = [...i32(5), 0x1a, ...i32(6), 0x1a];
    const { bytes, codeAddress } = moduleOf([...leading, 0x00]);
    const metered = meter.meterSteps(bytes);
    const { exports } = /** @type {any} */ (new WebAssembly.Instance(new WebAssembly.Module(metered.bytes)));
    exports[meter.meterExports.stepsLeft].value = budget;
    let thrown;
    try {
      exports.run();
    } catch (error) {
      thrown = error;
    }
    const [offset] = stopPlace.stackOffsets(thrown);
    if (offset === undefined) {
      context.skip('this engine names no offset in its stack');
      return;
    }
    assert.equal(meter.linkedAddress(metered.addresses, offset), codeAddress + leading.length);
    // The meter's own code is no code of the module's.
    assert.equal(meter.linkedAddress(metered.addresses, metered.addresses.metered[0] - 1), null);
  });
});
