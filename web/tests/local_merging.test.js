// The step meter's merging of locals under node, on functions written by
// hand, each where a wrong merge would change what the function returns:
// a value that a loop reads on its next turn, a parameter read late, a
// local that starts at zero, a write that a branch may skip, locals of
// different types; run as written and metered, side by side.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pageModule as load } from './built_site.js';
import { oneFunctionModule, uleb } from './wasm_fixtures.js';

const [i32, i64, f64] = [0x7f, 0x7e, 0x7c];

// Instructions, as the pass meets them.
const get = (local) => [0x20, ...uleb(local)];
const set = (local) => [0x21, ...uleb(local)];
const tee = (local) => [0x22, ...uleb(local)];
const constant = (value) => [0x41, ...signed(value)];
const [add, sub, eqz, drop] = [[0x6a], [0x6b], [0x45], [0x1a]];
const block = (type = 0x40) => [0x02, type];
const loop = [0x03, 0x40];
const brIf = (depth) => [0x0d, depth];
const end = [0x0b];

function signed(value) {
  const out = [];
  for (;;) {
    const byte = value & 0x7f;
    value >>= 7;
    if ((value === 0 && !(byte & 0x40)) || (value === -1 && byte & 0x40)) return [...out, byte];
    out.push(byte | 0x80);
  }
}

// A module of one function, run(parameters) -> result, an i32 unless said.
const moduleOf = ({ result = i32, ...parts }) => oneFunctionModule({ result, ...parts });

describe('the locals the step meter merges', () => {
  let meter;
  let stopPlace;
  let reader;
  let readUnsigned;
  before(async () => {
    meter = await load('worker/step_meter.js');
    stopPlace = await load('worker/stop_place.js');
    reader = await load('worker/wasm_reader.js');
    ({ readUnsigned } = await load('core/name_section.js'));
  });

  const exportsOf = (bytes) => /** @type {any} */ (new WebAssembly.Instance(new WebAssembly.Module(bytes))).exports;
  function metered(bytes) {
    const exports = exportsOf(meter.meterSteps(bytes).bytes);
    exports[meter.meterExports.stepsLeft].value = 1_000_000;
    return exports;
  }
  // The types of the locals that the function of a module declares.
  function declaredLocals(bytes) {
    const code = reader.sectionsOf(bytes).find((each) => each.id === reader.section.code);
    const body = readUnsigned(bytes, readUnsigned(bytes, code.start).offset);
    let { value: groups, offset } = readUnsigned(bytes, body.offset);
    const types = [];
    for (; groups > 0; groups--) {
      const count = readUnsigned(bytes, offset);
      types.push(...Array(count.value).fill(bytes[count.offset]));
      offset = count.offset + 1;
    }
    return types;
  }

  // Each fixture, its arguments, what it returns, and at most how many
  // locals it keeps once merged, the meter's own i32 among them.
  const fixtures = [
    {
      what: 'a value that the loop reads at its start, from its turn before, is kept over the loop\'s end, not given to a later temporary',
      // acc = 0; do { acc += n; if (n == 0) return acc; n = tmp = n - 1 } while (true)
      module: {
        parameters: [i32],
        locals: [[2, i32]],
        code: [...constant(0), ...set(1), ...block(i32), ...loop,
          ...get(1), ...get(0), ...add, ...tee(1), ...get(0), ...eqz, ...brIf(1), ...drop,
          ...get(0), ...constant(1), ...sub, ...set(2), ...get(2), ...set(0), 0x0c, 0, ...end, 0x00, ...end],
      },
      calls: [[[4], 10], [[0], 0], [[100], 5050]],
      locals: 3,
    },
    {
      what: 'a parameter read only at the end keeps its value: no temporary takes its place',
      // t = a * 2; u = t + 1; return b + u
      module: {
        parameters: [i32, i32],
        locals: [[2, i32]],
        code: [...get(0), ...get(0), ...add, ...set(2), ...get(2), ...constant(1), ...add, ...set(3), ...get(1), ...get(3), ...add],
      },
      calls: [[[3, 100], 107], [[0, -1], 0]],
      locals: 2,
    },
    {
      what: 'a local read before any write starts at zero, not at a temporary\'s value',
      // t = 7; x += t is not this: x is read untouched, after t is done
      module: {
        locals: [[2, i32]],
        code: [...constant(7), ...set(0), ...get(0), ...drop, ...get(1)],
      },
      calls: [[[], 0]],
      locals: 3,
    },
    {
      what: 'a write that a branch may jump over is not sure: the read after it may see zero',
      // t = 5; if (!skip) x = 9; return x
      module: {
        parameters: [i32],
        locals: [[2, i32]],
        code: [...constant(5), ...set(1), ...get(1), ...drop,
          ...block(), ...get(0), ...brIf(0), ...constant(9), ...set(2), ...end, ...get(2)],
      },
      calls: [[[0], 9], [[1], 0]],
      locals: 3,
    },
    {
      what: 'locals of different types whose values are never needed at once each keep their type',
      // a: i32, b: i64, c: f64, one after another; returns a + b + c as an i32
      module: {
        parameters: [i32],
        locals: [[1, i32], [1, i64], [1, f64], [1, i32]],
        code: [...get(0), ...set(1), ...get(1), ...set(4),
          ...get(4), 0xac, ...set(2), ...get(2), 0xb9, ...set(3),
          ...get(3), 0xaa],
      },
      calls: [[[41], 41], [[-3], -3]],
      locals: 4,
    },
    {
      what: 'temporaries one after another share one local',
      // x = n; x = x + 1; ... 200 times, each value in a local of its own
      module: {
        parameters: [i32],
        locals: [[200, i32]],
        code: [...get(0), ...set(1), ...Array.from({ length: 199 }, (_, at) => [...get(at + 1), ...constant(1), ...add, ...set(at + 2)]).flat(), ...get(200)],
      },
      calls: [[[5], 204]],
      locals: 2,
    },
  ];
  for (const { what, module, calls, locals } of fixtures) {
    test(what, () => {
      const { bytes } = moduleOf(module);
      const asWritten = exportsOf(bytes);
      const once = metered(bytes);
      for (const [args, expected] of calls) {
        assert.equal(asWritten.run(...args), expected, `as written, run(${args})`);
        assert.equal(once.run(...args), expected, `metered, run(${args})`);
      }
      const kept = declaredLocals(meter.meterSteps(bytes).bytes);
      assert.ok(kept.length <= locals, `${kept.length} locals kept: ${kept}`);
    });
  }

  test('each local keeps the type it was declared with', () => {
    const { module } = fixtures.find((each) => each.what.startsWith('locals of different types'));
    assert.deepEqual(declaredLocals(meter.meterSteps(moduleOf(module).bytes).bytes).sort(), [i32, i32, i64, f64].sort());
  });

  test('where a merged local\'s index is longer than it was, the code after it is still placed at its address as linked', (context) => {
    // 200 locals, all needed to the end, first written last to first: local 0's new index takes two bytes.
    const count = 200;
    const writes = Array.from({ length: count }, (_, at) => [...constant(at), ...set(count - 1 - at)]).flat();
    const reads = Array.from({ length: count }, (_, at) => [...get(at), ...drop]).flat();
    const leading = [...writes, ...reads];
    const { bytes, codeAddress } = moduleOf({ result: null, locals: [[count, i32]], code: [...leading, 0x00] });
    const once = meter.meterSteps(bytes);
    const exports = exportsOf(once.bytes);
    exports[meter.meterExports.stepsLeft].value = 1_000_000;
    let thrown;
    try {
      exports.run();
    } catch (error) {
      thrown = error;
    }
    assert.ok(thrown instanceof WebAssembly.RuntimeError);
    const [offset] = stopPlace.stackOffsets(thrown);
    if (offset === undefined) {
      context.skip('this engine names no offset in its stack');
      return;
    }
    assert.equal(meter.linkedAddress(once.addresses, offset), codeAddress + leading.length);
  });

  test('a body with code put in before its instructions keeps its locals: that code reads them by the indices declared', () => {
    // a = 7; a's last use; b = 5; return b, with code before the return that
    // stores a at address 0: merged, b would take a's local, and 5 be stored.
    const leading = [...constant(7), ...set(0), ...get(0), ...drop, ...constant(5), ...set(1)];
    const { bytes, codeAddress } = moduleOf({ locals: [[2, i32]], code: [...leading, ...get(1)] });
    const storeA = [...constant(0), ...get(0), 0x36, 0x02, 0x00];
    const once = meter.meterSteps(bytes, { before: new Map([[codeAddress + leading.length, storeA]]) });
    const exports = exportsOf(once.bytes);
    exports[meter.meterExports.stepsLeft].value = 1_000_000;
    assert.equal(exports.run(), 5);
    assert.equal(new Int32Array(exports.memory.buffer)[0], 7);
  });
});
