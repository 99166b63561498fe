// Records, from outside the compiled program, the calls that it makes
// through a function pointer. In WebAssembly a C++ function pointer is an
// index into the module's function table, and every call through one goes
// through that table: putting a recording stand-in into the entry of a
// function, one that calls the function itself and notes the call, lets the
// page watch each call that the compiled sort makes to the rule it was
// handed, and each call that the menu makes through its table of actions.
// The C++ knows nothing of it; the build only keeps the names of the watched
// functions (program_catalogue.js) and exports the sort.
//
// It reaches no DOM and no global of the page: it is handed compiled
// modules and instances, and gives back recordings, so that it runs the
// same in the page, in a Worker and under node.
import { frameOf } from './frame_places.js';
import { functionNames } from './name_section.js';
import { plainName } from './program_catalogue.js';
import { fixedRecording, menuRecording, sortRecording } from './recording.js';

/**
 * @typedef {import('./program_catalogue.js').ProgramEntry} ProgramEntry
 * @typedef {import('./recording.js').SortLines} SortLines
 * @typedef {import('./recording.js').SortCall} SortCall
 * @typedef {import('./recording.js').StoppedCall} StoppedCall
 * @typedef {import('./recording.js').MenuRecording} MenuRecording
 * @typedef {import('./programs.js').BareInstance} BareInstance
 *
 * A rule that the program was not built with, made ready by the learner's
 * Worker (see learner_rule.js).
 * @typedef {object} LearnerRule
 * @property {string} name
 * @property {import('./recording.js').SourcePlace | null} place its line
 * @property {string} [source] the learner's file
 * @property {Function} call a WebAssembly function
 * @property {() => void} beforeCall runs before each call, and may throw to stop the sort there
 * @property {() => { returnLine?: number }} [afterCall] runs after each call that returned, and tells
 *   what the call showed of itself
 * @property {(thrown: unknown) => import('./recording.js').StopReason} stopWords
 */

// The function names that the build kept in the module's name section, as
// a map from the plain name ("growing_rule", "menu_action_1", "stackSave")
// to the function's index in the module.
function functionIndices(compiled) {
  const [section] = WebAssembly.Module.customSections(compiled, 'name');
  if (!section) return new Map();
  return new Map(functionNames(new Uint8Array(section)).map(([index, name]) => [plainName(name), index]));
}

// A WebAssembly function that calls body, so that it can stand in a
// function table: a table holds only WebAssembly functions. The module
// imports body and exports it again, typed as the entry it replaces.
/** @returns {Function} */
function asWasmFunction(body, params, result) {
  const i32 = 0x7f;
  const type = [0x60, params, ...Array(params).fill(i32), result ? 1 : 0, ...(result ? [i32] : [])];
  const section = (id, content) => [id, content.length, ...content];
  const bytes = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    ...section(1, [1, ...type]),
    ...section(2, [1, 1, 0x65, 1, 0x66, 0x00, 0x00]),
    ...section(7, [1, 1, 0x66, 0x00, 0x00]),
  ]);
  return /** @type {Function} */ (new WebAssembly.Instance(new WebAssembly.Module(bytes), { e: { f: body } }).exports.f);
}

// What the page reaches of one instance of a program: its table, memory,
// and the watched functions, each by name, from the table and the exports.
function reach(instance, compiled) {
  const exports = Object.values(instance.exports);
  const table = /** @type {WebAssembly.Table} */ (exports.find((value) => value instanceof WebAssembly.Table));
  const memory = /** @type {WebAssembly.Memory} */ (exports.find((value) => value instanceof WebAssembly.Memory));
  const indices = functionIndices(compiled);
  // An exported or table-held WebAssembly function is named by its index.
  const isFunction = (name) => (value) => typeof value === 'function' && indices.has(name)
    && value.name === String(indices.get(name));
  return {
    table,
    // What a watched call costs the run: nothing, unless the build says so.
    charge: () => {},
    cells: () => new Int32Array(memory.buffer),
    /** @returns {Function | null} */
    exported: (name) => /** @type {Function | undefined} */ (exports.find(isFunction(name))) || null,
    // The plain names of the module's functions that a table entry holds.
    held() {
      const named = new Map([...indices].map(([name, index]) => [String(index), name]));
      const held = new Set();
      for (let slot = 0; slot < table.length; slot++) {
        const value = table.get(slot);
        if (typeof value === 'function' && named.has(value.name)) held.add(named.get(value.name));
      }
      return [...held];
    },
    /** @returns {string | null} the plain name of the function that a table entry holds */
    nameAt(slot) {
      const value = slot >= 0 && slot < table.length ? table.get(slot) : null;
      if (typeof value !== 'function') return null;
      return [...indices].find(([, index]) => String(index) === value.name)?.[0] ?? null;
    },
    // The table entries that hold the function: the values that a pointer
    // to it takes.
    slots(name) {
      const slots = [];
      for (let slot = 0; slot < table.length; slot++) {
        if (isFunction(name)(table.get(slot))) slots.push(slot);
      }
      return slots;
    },
  };
}

/** @param {ProgramEntry} program */
const ruleNamesOf = (program) => (program.view === 'sort' ? program.rules.map(plainName) : []);

// Puts a recording stand-in into every table entry of each of the
// program's rules; onCall(name, left, right, result) runs as the rule
// returns. Returns the rule that each replaced entry held, by table index.
function watchRules(reached, ruleNames, onCall) {
  const found = {};
  for (const name of ruleNames) {
    for (const slot of reached.slots(name)) {
      const rule = reached.table.get(slot);
      found[slot] = name;
      reached.table.set(slot, asWasmFunction((left, right) => {
        reached.charge();
        const result = rule(left, right);
        onCall(name, left, right, result);
        return result;
      }, 2, true));
    }
  }
  return found;
}

// The lines a sort marks: the sort's own, the rule's at the place given,
// and where the program passed the rule, where it did.
/** @returns {SortLines} */
const sortLines = (lines, rule, pass) => ({
  call: lines.call, rule, exchange: lines.exchange, takes: lines.takes, ...(pass ? { pass } : {}),
});

const slotOf = (slots, rule) => Number(Object.keys(slots).find((slot) => slots[slot] === rule));

// The number of values that a sort of this many calls sorted: it makes
// (n - 1) * (n - 1) calls for n values.
function sizeOf(callCount) {
  const root = Math.round(Math.sqrt(callCount));
  return root > 0 && root * root === callCount ? root + 1 : null;
}

// The address of the sort's array in a watched run: the one address at
// which the program's stack held, at every call, the two values that the
// rule was handed, at the two positions that the call compared.
function findArray(calls, snapshots, size) {
  const { from, to } = snapshots[0];
  const matches = [];
  for (let address = from; address + 4 * size <= to; address += 4) {
    const holdsEveryPair = calls.every((call, k) => {
      const row = rowAt(snapshots[k], address, size);
      const position = k % (size - 1);
      return row !== null && row[position] === call.left && row[position + 1] === call.right;
    });
    if (holdsEveryPair) matches.push(address);
  }
  return matches.length === 1 ? matches[0] : null;
}

// The size values at address in a snapshot of the stack, or null.
function rowAt(snapshot, address, size) {
  if (!snapshot || address < snapshot.from || address + 4 * size > snapshot.to) return null;
  const start = (address - snapshot.from) / 4;
  return Array.from(snapshot.values.subarray(start, start + size));
}

// Where in memory the values lie side by side, in any order, as an index
// of cells.
function findCells(cells, values) {
  const wanted = [...values].sort((a, b) => a - b).join();
  for (let at = cells.indexOf(values[0]); at >= 0; at = cells.indexOf(values[0], at + 1)) {
    for (let start = Math.max(0, at - values.length + 1); start <= at && start + values.length <= cells.length; start++) {
      if (Array.from(cells.subarray(start, start + values.length)).sort((a, b) => a - b).join() === wanted) return start;
    }
  }
  return -1;
}

// Watches a sort's calls of its rules in a run: the rule, its arguments
// and result, and the stack as it stood at each call and after the last.
function sortWatcher({ program, lines }) {
  const calls = [];
  const callSnapshots = [];
  /** @type {{ from: number, to: number, values: Int32Array } | null} */
  let endSnapshot = null;
  let awaitingEnd = false;
  let ruleSlots = {};
  /** @type {() => { from: number, to: number, values: Int32Array }} */
  let stackSnapshot = () => { throw new Error('The run was not attached'); };
  return {
    // Each call out of the program after a call of the rule is a moment
    // at which the sort's array still stands in the stack as it was left.
    beforeImport() {
      if (!awaitingEnd) return;
      endSnapshot = stackSnapshot();
      awaitingEnd = false;
    },
    attach(reached, snapshot) {
      stackSnapshot = snapshot;
      ruleSlots = watchRules(reached, ruleNamesOf(program), (rule, left, right, result) => {
        calls.push({ rule, left, right, result });
        callSnapshots.push(stackSnapshot());
        endSnapshot = null;
        awaitingEnd = true;
      });
    },
    recording() {
      if (calls.length === 0) return null;
      const size = sizeOf(calls.length);
      const address = size === null ? null : findArray(calls, callSnapshots, size);
      if (address === null) return null;
      const rows = [...callSnapshots, endSnapshot].map((snapshot) => rowAt(snapshot, address, size));
      const { rule } = calls[0];
      return sortRecording({ program: program.name, rule, ruleSlot: slotOf(ruleSlots, rule), handedBy: 'program', calls, rows,
        lines: lines && sortLines(lines, lines.rules[rule], lines.passes[rule]) });
    },
  };
}

// The calls of a run that are recorded: a learner's version may make them
// without end, and each is kept with the array as it stood.
const callLimit = 20000;
// What each watched call of a learner's version costs in steps of its
// meter, which counts only what runs inside the module: each goes out to
// the page and back, which takes WebKitGTK some 15 µs, so that an endless
// loop through the pointer is stopped within a second there too (at most
// 50,000 such calls between two reads of input).
const watchedCallSteps = 20000n;
// The most cells of an array that are copied at every call.
const largestArray = 1024;

// The positions at which a row holds left and right side by side.
function positionsOf(row, left, right) {
  const found = [];
  for (let at = 0; at + 1 < row.length; at++) {
    if (row[at] === left && row[at + 1] === right) found.push(at);
  }
  return found;
}

// The left cell that each call compared, read from the sort's frame:
// frames[k] holds the value of each of places as it stood at call k. The
// index that the sort compares at (its loop's j) is the place whose value,
// at every call, is a cell where the call's two values lie side by side;
// where more than one place is (pass may hold such a value, duplicates lie
// in more than one place), the one declared in the deepest block, as the
// inner loop's index is. Where no place is (the sort compares at j - 1,
// or calls through a helper, whose frame stands at the call), each call is
// put at the first cell where its values lie.
/** @param {import('./frame_places.js').FramePlace[]} places */
function comparedCells(calls, rows, frames, places) {
  const positions = calls.map(({ left, right }, k) => positionsOf(rows[k], left, right));
  const holdsIndex = (at) => positions.every((found, k) => found.includes(frames[k][at]));
  const index = places.map((unused, at) => at).filter(holdsIndex).sort((one, other) => places[other].depth - places[one].depth)[0];
  return positions.map((found, k) => (index === undefined ? found[0] : frames[k][index]));
}

// The parameters and locals of a frame that have one place in it.
/** @param {import('./frame_places.js').FrameOf | null} places */
const placesIn = (places) => (places ? [...places.parameters, ...places.variables].filter((place) => place.offset !== null) : []);

// The cells of the array, as they stand.
const rowOf = (cells, { address, size }) => cells.slice(address / 4, address / 4 + size);
// Whether a call compared the array's last cell with the one after it.
const pastEnd = (cells, { address, size }, left, right) => cells[address / 4 + size - 1] === left && cells[address / 4 + size] === right;

// The value that a frame place holds, where the frame's base is frameBase.
const valueAt = (cells, frameBase, place) => cells[(frameBase + place.offset) / 4];

// The array that the sort was handed, as its parameters hold it at its
// first call of the rule: the first parameter points at the array, the
// second tells its cells (exchange_sort(int*, int, order_rule)). null
// where they are not where the debug information puts them, or do not
// name an array in memory.
/** @param {import('./frame_places.js').FramePlace[]} parameters */
function handedArray(cells, frameBase, parameters) {
  const [dataPlace, sizePlace] = parameters;
  if (!dataPlace || !sizePlace || dataPlace.offset === null || sizePlace.offset === null) return null;
  const address = valueAt(cells, frameBase, dataPlace);
  const size = valueAt(cells, frameBase, sizePlace);
  if (address <= 0 || address % 4 !== 0 || size < 1 || size > largestArray || address / 4 + size >= cells.length) return null;
  return { address, size };
}

// The array that a sort of a learner's version sorts, read where the
// compiled sort keeps its parameters: a version is compiled at -O0 with
// debug information, which says where in the sort's frame each parameter
// lies (frame_places.js), and a function at -O0 that calls another keeps
// the stack pointer at its frame's base while it calls, so that at each
// call of the rule the frame is where the stack pointer stands. Each
// call's position is the cell that the sort's index named there
// (comparedCells). A call whose right value lies in the cell just past
// the array's end (a sort that runs one cell too far) is told apart, and
// left out of the steps: outOfBounds says which. A call whose values lie
// nowhere in the array ends the recording of the array: the page counts
// the calls it saw.
function frameSortWatcher({ program, lines, compiled }) {
  const places = program.view === 'sort' ? frameOf(compiled, plainName(program.sort)) : null;
  const framePlaces = placesIn(places);
  const calls = [];
  let seen = 0;
  /** @type {{ address: number, size: number, rows: Int32Array[], end: Int32Array | null, past: Set<number> } | null} */
  let array = null;
  let lost = false;
  let awaitingEnd = false;
  let ruleSlots = {};
  let cellsOf = () => new Int32Array(0);

  function onCall(cells, frameBase, call) {
    const { left, right } = call;
    if (!array && places && !lost) {
      const handed = handedArray(cells, frameBase, places.parameters);
      array = handed && { ...handed, rows: [], end: null, past: new Set() };
    }
    if (!array) {
      lost = true;
      return;
    }
    const row = rowOf(cells, array);
    const within = positionsOf(row, left, right).length > 0;
    if (!within && !pastEnd(cells, array, left, right)) {
      lost = true;
      array = null;
      return;
    }
    if (!within) array.past.add(calls.length);
    array.rows.push(row);
    array.end = null;
    calls.push({ ...call, frame: framePlaces.map((place) => valueAt(cells, frameBase, place)) });
    awaitingEnd = true;
  }

  return {
    beforeImport() {
      if (!awaitingEnd || !array) return;
      array.end = rowOf(cellsOf(), array);
      awaitingEnd = false;
    },
    attach(reached, snapshot, stackPointer) {
      cellsOf = reached.cells;
      ruleSlots = watchRules(reached, ruleNamesOf(program), (rule, left, right, result) => {
        seen++;
        if (lost) return;
        if (calls.length >= callLimit) return;
        onCall(reached.cells(), stackPointer(), { rule, left, right, result });
      });
    },
    seen: () => seen,
    recording() {
      if (lost || !array) return null;
      const recording = frameRecording(program, calls, array, framePlaces, slotOf(ruleSlots, calls[0]?.rule), lines);
      const unrecorded = seen - calls.length;
      return recording && unrecorded ? { ...recording, unrecorded } : recording;
    },
  };
}

// The recording of a version's sort, from the array it was handed.
function frameRecording(program, calls, array, framePlaces, ruleSlot, lines) {
  const kept = calls.flatMap((call, k) => (array.past.has(k) ? [] : [k]));
  if (!kept.length) return null;
  const keptCalls = kept.map((k) => calls[k]);
  const cells = comparedCells(keptCalls, kept.map((k) => array.rows[k]), keptCalls.map((call) => call.frame), framePlaces);
  const placed = keptCalls.map(({ frame, ...call }, k) => ({ ...call, position: cells[k] }));
  const { rule } = calls[0];
  const rows = [...kept.map((k) => Array.from(array.rows[k])), array.end && Array.from(array.end)];
  const recording = sortRecording({ program: program.name, rule, ruleSlot, handedBy: 'program', calls: placed,
    rows, lines: lines && sortLines(lines, lines.rules?.[rule], lines.passes?.[rule]) });
  const past = [...array.past].map((k) => ({ afterStep: kept.filter((each) => each < k).length, left: calls[k].left, right: calls[k].right, position: array.size - 1 }));
  return past.length ? { ...recording, outOfBounds: past } : recording;
}

// Watches the menu's calls through its table in the site's build: for
// each, the number read and the slot of menu_actions that held the
// function called, as it lies in the program's memory, found where the
// program's three actions lie side by side. onChange hears the recording
// after each call.
function menuWatcher({ program, lines, onChange }) {
  const actions = program.view === 'menu' ? program.actions.map(plainName) : [];
  /** @type {MenuRecording} */
  let recording = menuRecording(program.name, [], [], lines);
  return {
    beforeImport() {},
    attach(reached) {
      const entries = actions.map((action) => ({ name: action, tableIndex: reached.slots(action)[0] }));
      if (entries.some((entry) => entry.tableIndex === undefined)) return;
      let tableAt = -1;
      for (const entry of entries) {
        const action = reached.table.get(entry.tableIndex);
        reached.table.set(entry.tableIndex, asWasmFunction((choice) => {
          reached.charge();
          if (recording.calls.length >= callLimit) {
            action(choice);
            return;
          }
          const cells = reached.cells();
          if (tableAt < 0) tableAt = findCells(cells, entries.map((each) => each.tableIndex));
          const table = tableAt < 0 ? []
            : entries.map((unused, slot) => ({ slot, ...entries.find((each) => each.tableIndex === cells[tableAt + slot]) }));
          action(choice);
          const slot = table.find((each) => each.tableIndex === entry.tableIndex)?.slot ?? null;
          recording = menuRecording(program.name, table, [...recording.calls, { read: choice, slot, name: entry.name }], lines);
          onChange(recording);
        }, 1, false));
      }
    },
    recording: (output, exitStatus) => menuRecording(program.name, recording.table, recording.calls, lines,
      { ended: exitStatus === 0 ? 'outside' : 'no number' }),
  };
}

// Fixed_Order's kind: its comparison is built into its sort, so no call
// leaves it: only the rows that the program printed before and after can
// be shown.
function fixedWatcher({ program, lines }) {
  return {
    beforeImport() {},
    attach() {},
    recording(output) {
      const rows = [...(output || '').matchAll(/order\n([ \d-]+)/g)]
        .map((match) => match[1].trim().split(/\s+/).map(Number));
      return rows.length === 2 ? fixedRecording(program.name, rows[0], rows[1], lines) : null;
    },
  };
}

// What differs between the two builds that the recorder watches: where
// the stack pointer is read, and how a sort's array is found.
const builds = {
  // Emscripten's build of the site's programs: the stack pointer through
  // its exported stackSave; its sort, optimised, keeps its parameters out
  // of memory, and is the program's own, whose calls come in its order.
  site: {
    stackPointer: (unusedInstance, reached) => reached.exported('stackSave'),
    charge: () => () => {},
    watchers: { sort: sortWatcher, menu: menuWatcher, fixed: fixedWatcher },
  },
  // A learner's version, compiled at -O0 by the page's Clang: the stack
  // pointer is the global it exports; its sort, whatever the learner made
  // of it, keeps its parameters in its frame.
  version: {
    stackPointer(instance) {
      const pointer = instance.exports.__stack_pointer;
      return pointer instanceof WebAssembly.Global ? () => Number(pointer.value) : null;
    },
    charge(instance) {
      const left = instance.exports.steps_left;
      return left instanceof WebAssembly.Global ? () => { left.value -= watchedCallSteps; } : () => {};
    },
    watchers: { sort: frameSortWatcher, menu: versionMenuWatcher, fixed: fixedWatcher },
  },
};

// The menu of a learner's version, whose table may hold more actions, or
// fewer, than the program's, or one action in more than one slot. Each
// function that the module's table holds and that is named as the
// program's actions are (menu_action_4) is watched; the table and the
// number read are read where the debug information says that main keeps
// them (frame_places.js), main's frame being where the stack pointer
// stands as main calls through the table, a function at -O0 that calls
// another keeping it at its frame's base. The number read is read again
// at each call out of the program while main's frame stands, so that the
// last one, which ended the loop, is known.
function versionMenuWatcher({ program, lines, onChange, compiled }) {
  if (program.view !== 'menu') return menuWatcher({ program, lines, onChange });
  const stem = plainName(program.actions[0]).replace(/\d+$/, '');
  const numbered = (name) => Number(/\d+$/.exec(name)?.[0]);
  const places = frameOf(compiled, program.table.inFunction);
  const placeOf = (name) => places?.variables.find((place) => place.name === name && place.offset !== null) ?? null;
  const tablePlace = placeOf(program.table.variable);
  const readPlace = placeOf(program.table.read);
  /** @type {MenuRecording} */
  let recording = menuRecording(program.name, [], [], lines);
  /** @type {number | null} */
  let frameBase = null;
  /** @type {number | null} */
  let lastRead = null;
  let readNow = () => {};
  return {
    beforeImport: () => readNow(),
    attach(reached, snapshot, stackPointer) {
      const actions = reached.held().filter((name) => name.startsWith(stem) && /^\d+$/.test(name.slice(stem.length)))
        .sort((a, b) => numbered(a) - numbered(b));
      // The names by table index, as they stand before the stand-ins come.
      const names = new Map(Array.from({ length: reached.table.length }, (unused, index) => [index, reached.nameAt(index)]));
      readNow = () => {
        if (frameBase !== null && typeof readPlace?.offset === 'number' && stackPointer() <= frameBase) lastRead = reached.cells()[(frameBase + readPlace.offset) / 4];
      };
      for (const name of actions) {
        for (const tableIndex of reached.slots(name)) {
          const action = reached.table.get(tableIndex);
          reached.table.set(tableIndex, asWasmFunction((choice) => {
            reached.charge();
            if (recording.calls.length >= callLimit) {
              action(choice);
              return;
            }
            const table = tablePlace?.cells ? tableIn(reached.cells(), stackPointer() + tablePlace.offset, tablePlace.cells, names) : [];
            const holding = table.filter((entry) => entry.tableIndex === tableIndex);
            // A table that does not hold the function called is not main's.
            frameBase = holding.length ? stackPointer() : null;
            const slot = holding.find((entry) => entry.slot === choice)?.slot ?? (holding.length === 1 ? holding[0].slot : null);
            readNow();
            action(choice);
            recording = menuRecording(program.name, holding.length ? table : [], [...recording.calls, { read: choice, slot, name }], lines);
            onChange(recording);
          }, 1, false));
        }
      }
    },
    recording: (output, exitStatus) => menuRecording(program.name, recording.table, recording.calls, lines,
      { ended: exitStatus === 0 ? 'outside' : 'no number', ...(exitStatus === 0 && lastRead !== null ? { lastRead } : {}) }),
  };
}

// The entries of a table of count function pointers at address, each with
// the name of the function that its table index holds.
function tableIn(memory, address, count, names) {
  if (address <= 0 || address % 4 !== 0 || address / 4 + count > memory.length) return [];
  return Array.from(memory.subarray(address / 4, address / 4 + count), (tableIndex, slot) => ({
    slot, tableIndex, name: names.get(tableIndex) ?? (tableIndex === 0 ? 'nullptr' : `the function at table index ${tableIndex}`),
  }));
}

/**
 * Watches one run of a program, in the way its kind of view asks.
 * prepare(imports) gives the imports to instantiate it with, attach(instance)
 * must run before main starts, and recording(output, exitStatus) gives what
 * was seen once the run has ended (output is what the program wrote to
 * standard output), or null where nothing could be recorded.
 * @param {ProgramEntry} program
 * @param {WebAssembly.Module} compiled
 * @param {any} lines the program's entry of watched_lines.json, or null
 * @param {(recording: MenuRecording) => void} [onChange] hears the menu's recording after each call
 * @param {'site' | 'version'} [build] the site's build of the program, or a learner's version
 */
export function watchRun(program, compiled, lines, onChange = () => {}, build = 'site') {
  const { stackPointer: stackPointerOf, charge, watchers } = builds[build];
  const watcher = watchers[program.view]({ program, lines, onChange, compiled });
  return {
    prepare(imports) {
      const wrapped = {};
      for (const [module, functions] of Object.entries(imports)) {
        wrapped[module] = {};
        for (const [key, value] of Object.entries(functions)) {
          wrapped[module][key] = typeof value !== 'function' ? value : (...args) => {
            watcher.beforeImport();
            return value(...args);
          };
        }
      }
      return wrapped;
    },
    attach(instance) {
      const reached = { ...reach(instance, compiled), charge: charge(instance) };
      const stackPointer = stackPointerOf(instance, reached);
      if (!stackPointer) return;
      // Nothing has run yet: the stack pointer stands at the stack's top.
      const to = stackPointer();
      watcher.attach(reached, () => {
        const from = stackPointer();
        return { from, to, values: reached.cells().slice(from / 4, to / 4) };
      }, stackPointer);
    },
    /** @returns {import('./recording.js').Recording | null} */
    recording: (output, exitStatus) => watcher.recording(output, exitStatus),
    /** @returns {number} the calls through watched entries that the run made, recorded or not */
    seen: () => watcher.seen?.() ?? 0,
  };
}

// Sorts values with the program's compiled sort in a fresh instance, with
// the rule that watch(reached, onCall, onStop) puts in place, and records
// the array at every call that the sort makes to it. watch tells the rule's
// name, table index, lines and source. Room for the array is made by the
// instance's own stackAlloc (a learner's version, which Emscripten did not
// build, hands one in). A learner's version, whose sort may compare other
// cells than the site's, has each call's cells read from its sort's frame
// (comparedCells); the site's sort, optimised, keeps no frame, and makes
// its calls in the order that sort_steps.js counts.
/** @param {ProgramEntry} program @param {BareInstance} fresh @param {number[]} values @param {Function} watch */
function recordSort(program, { instance, compiled, stackAlloc: handedIn }, values, watch) {
  const reached = reach(instance, compiled);
  const sort = program.view === 'sort' ? reached.exported(plainName(program.sort)) : null;
  const stackAlloc = handedIn ?? reached.exported('stackAlloc');
  if (!sort || !stackAlloc) throw new Error(`This build of ${program.name} does not export its sort`);
  const data = stackAlloc(4 * values.length);
  const row = () => Array.from(reached.cells().subarray(data / 4, data / 4 + values.length));
  reached.cells().set(values, data / 4);
  const stackPointer = builds.version.stackPointer(instance);
  const framePlaces = placesIn(stackPointer && program.view === 'sort' ? frameOf(compiled, plainName(program.sort)) : null);
  /** @type {SortCall[]} */
  const calls = [];
  const rows = [];
  const frames = [];
  let stopped = null;
  const watched = watch(reached, (name, left, right, result, told = {}) => {
    calls.push({ rule: name, left, right, result, ...told });
    rows.push(row());
    if (stackPointer) frames.push(framePlaces.map((place) => valueAt(reached.cells(), stackPointer(), place)));
  }, (stop) => { stopped = stop; });
  try {
    sort(data, values.length, watched.slot);
  } catch (thrown) {
    if (!stopped) throw thrown;
  }
  if (framePlaces.length && calls.length) {
    comparedCells(calls, rows, frames, framePlaces).forEach((position, k) => { calls[k].position = position; });
  }
  // A call that stopped the sort changed nothing: the last row is the
  // array as it stood then.
  rows.push(row());
  return sortRecording({ program: program.name, rule: watched.name, ruleSlot: watched.slot, handedBy: 'page', calls, rows,
    lines: watched.lines, stopped, source: watched.source });
}

/**
 * Sorts values with the program's compiled sort and its rule named rule, in
 * a fresh, unstarted instance of it.
 * @param {ProgramEntry} program
 * @param {BareInstance} fresh
 * @param {any} lines the program's entry of watched_lines.json, or null
 * @param {number[]} values
 * @param {string} rule
 */
export function recordSortIn(program, fresh, lines, values, rule) {
  if (!ruleNamesOf(program).includes(rule)) throw new Error(`${program.name} has no rule named ${rule}`);
  return recordSort(program, fresh, values, (reached, onCall) => {
    const slots = watchRules(reached, [rule], onCall);
    return { name: rule, slot: slotOf(slots, rule), lines: lines && sortLines(lines, lines.rules[rule]) };
  });
}

/**
 * Sorts values as recordSortIn does, but with a rule that the program was
 * not built with: rule.call, a WebAssembly function from a module of its
 * own, goes into the table entry that held the program's last rule in this
 * fresh instance, through a recording stand-in as the built-in rules do,
 * and the compiled sort is handed that index. A function of any other type
 * than an order_rule's is refused before it enters (a LinkError).
 * rule.beforeCall() runs before each call, rule.afterCall() after each
 * that returned; where a call (or beforeCall) throws, the recording ends
 * there, with stopped: { left, right, error }, the error being what
 * rule.stopWords(thrown) says of it.
 * @param {ProgramEntry} program
 * @param {BareInstance} fresh
 * @param {any} lines the program's entry of watched_lines.json, or null
 * @param {number[]} values
 * @param {LearnerRule} rule
 */
export function recordSortWithRuleIn(program, fresh, lines, values, rule) {
  const typed = asWasmFunction(rule.call, 2, true);
  return recordSort(program, fresh, values, (reached, onCall, onStop) => {
    const [slot] = reached.slots(ruleNamesOf(program).at(-1));
    if (slot === undefined) throw new Error(`This build of ${program.name} keeps no table entry for a rule`);
    reached.table.set(slot, asWasmFunction((left, right) => {
      let result;
      try {
        rule.beforeCall();
        result = typed(left, right);
      } catch (thrown) {
        const error = rule.stopWords(thrown);
        const place = error.line && rule.place ? { file: rule.place.file, line: error.line } : undefined;
        onStop({ left, right, error, ...(place ? { place } : {}) });
        throw thrown;
      }
      onCall(rule.name, left, right, result, rule.afterCall?.() ?? {});
      return result;
    }, 2, true));
    return { name: rule.name, slot, lines: lines && sortLines(lines, rule.place), source: rule.source };
  });
}
