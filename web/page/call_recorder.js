// Records, from outside the compiled program, the calls that it makes
// through a function pointer. In WebAssembly a C++ function pointer is an
// index into the module's function table, and every call through one goes
// through that table: putting a recording stand-in into the entry of a
// function, one that calls the function itself and notes the call, lets the
// page watch each call that the compiled sort makes to the rule it was
// handed, and each call that the menu makes through its table of actions.
// The C++ knows nothing of it; the build only keeps the names of the watched
// functions (web/watched_functions.txt) and exports exchange_sort.
//
// It reaches no DOM and no global of the page: it is handed compiled
// modules and instances, and gives back recordings, so that it runs the
// same in the page, in a Worker and under node.
import { functionNames } from './name_section.js';
import { sortSteps } from './sort_steps.js';

export const ruleNames = ['growing_rule', 'decreasing_rule'];
const actionNames = ['menu_action_1', 'menu_action_2', 'menu_action_3'];

// The function names that the build kept in the module's name section, as
// a map from the plain name ("growing_rule", "menu_action_1", "stackSave")
// to the function's index in the module.
function functionIndices(compiled) {
  const [section] = WebAssembly.Module.customSections(compiled, 'name');
  if (!section) return new Map();
  const bytes = new Uint8Array(section);
  // "(anonymous namespace)::menu_action_1(int)" is found as "menu_action_1".
  return new Map(functionNames(bytes).map(([index, name]) =>
    [name.replace(/^\(anonymous namespace\)::/, '').replace(/\(.*$/, ''), index]));
}

// A WebAssembly function that calls body, so that it can stand in a
// function table: a table holds only WebAssembly functions. The module
// imports body and exports it again, typed as the entry it replaces.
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
  return new WebAssembly.Instance(new WebAssembly.Module(bytes), { e: { f: body } }).exports.f;
}

// What the page reaches of one instance of a program: its table, memory,
// and the watched functions, each by name, from the table and the exports.
function reach(instance, compiled) {
  const exports = Object.values(instance.exports);
  const table = exports.find((value) => value instanceof WebAssembly.Table);
  const memory = exports.find((value) => value instanceof WebAssembly.Memory);
  const indices = functionIndices(compiled);
  // An exported or table-held WebAssembly function is named by its index.
  const isFunction = (name) => (value) => typeof value === 'function' && indices.has(name)
    && value.name === String(indices.get(name));
  return {
    table,
    cells: () => new Int32Array(memory.buffer),
    exported: (name) => exports.find(isFunction(name)) || null,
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

// Puts a recording stand-in into every table entry of each named rule;
// onCall(name, left, right, result) runs as the rule returns. Returns the
// rule that each replaced entry held, by table index.
function watchRules(program, onCall) {
  const found = {};
  for (const name of ruleNames) {
    for (const slot of program.slots(name)) {
      const rule = program.table.get(slot);
      found[slot] = name;
      program.table.set(slot, asWasmFunction((left, right) => {
        const result = rule(left, right);
        onCall(name, left, right, result);
        return result;
      }, 2, true));
    }
  }
  return found;
}

// The lines a sort with the named built-in rule marks.
const ruleLines = (lines, rule) => lines && { call: lines.call, rule: lines.rules[rule], exchange: lines.exchange };

const slotOf = (slots, rule) => Number(Object.keys(slots).find((slot) => slots[slot] === rule));

function sortRecording(rule, ruleSlot, calls, rows, lines) {
  return {
    kind: 'sort',
    program: 'Chosen_Order',
    rule,
    ruleSlot,
    size: rows[0].length,
    initial: [...rows[0]],
    final: rows[rows.length - 1] && [...rows[rows.length - 1]],
    steps: sortSteps(calls, rows),
    lines,
  };
}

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

// Where in memory the values lie in this order, as an index of cells.
function findCells(cells, values) {
  for (let at = cells.indexOf(values[0]); at >= 0 && at + values.length <= cells.length;
    at = cells.indexOf(values[0], at + 1)) {
    if (values.every((value, offset) => cells[at + offset] === value)) return at;
  }
  return -1;
}

// Watches one run of a program. prepare(imports) gives the imports to
// instantiate it with, attach(instance) must run before main starts, and
// recording(output) gives what was seen once the run has ended (output is
// what the program wrote to standard output). onChange(recording) is called
// as the menu calls each action.
export function watchRun(name, compiled, lines, onChange) {
  let program = null;
  let stackSnapshot = null;
  const calls = [];
  const callSnapshots = [];
  let endSnapshot = null;
  let awaitingEnd = false;
  let ruleSlots = {};
  const menu = { kind: 'menu', program: name, table: [], calls: [], lines };

  function watchMenu() {
    const entries = actionNames.map((action) => ({ name: action, tableIndex: program.slots(action)[0] }));
    if (entries.some((entry) => entry.tableIndex === undefined)) return;
    let tableAt = -1;
    for (const entry of entries) {
      const action = program.table.get(entry.tableIndex);
      program.table.set(entry.tableIndex, asWasmFunction((choice) => {
        // menu_actions itself, as it lies in memory, tells which of its
        // slots held the function that was called.
        const cells = program.cells();
        if (tableAt < 0) tableAt = findCells(cells, entries.map((each) => each.tableIndex));
        if (tableAt < 0) {
          menu.table = entries.map((each) => ({ ...each, slot: null }));
        } else {
          menu.table = [0, 1, 2].map((slot) => ({ slot, ...entries.find((each) => each.tableIndex === cells[tableAt + slot]) }));
        }
        action(choice);
        const called = menu.table.find((each) => each.tableIndex === entry.tableIndex);
        menu.calls.push({ read: choice, slot: called.slot, name: entry.name });
        onChange({ ...menu, calls: [...menu.calls] });
      }, 1, false));
    }
  }

  return {
    // Each call out of the program after a call of the rule is a moment
    // at which the sort's array still stands in the stack as it was left.
    prepare(imports) {
      const wrapped = {};
      for (const [module, functions] of Object.entries(imports)) {
        wrapped[module] = {};
        for (const [key, value] of Object.entries(functions)) {
          wrapped[module][key] = typeof value !== 'function' ? value : (...args) => {
            if (awaitingEnd) {
              endSnapshot = stackSnapshot();
              awaitingEnd = false;
            }
            return value(...args);
          };
        }
      }
      return wrapped;
    },

    attach(instance) {
      program = reach(instance, compiled);
      const stackSave = program.exported('stackSave');
      if (!stackSave) return;
      // Nothing has run yet: the stack pointer stands at the stack's top.
      const to = stackSave();
      stackSnapshot = () => {
        const from = stackSave();
        return { from, to, values: program.cells().slice(from / 4, to / 4) };
      };
      if (name === 'Chosen_Order') {
        ruleSlots = watchRules(program, (rule, left, right, result) => {
          calls.push({ rule, left, right, result });
          callSnapshots.push(stackSnapshot());
          endSnapshot = null;
          awaitingEnd = true;
        });
      } else if (name === 'Action_Table_Menu') {
        watchMenu();
      }
    },

    recording(output) {
      if (name === 'Action_Table_Menu') return menu;
      if (name === 'Fixed_Order') return fixedRecording(output, lines);
      if (name !== 'Chosen_Order' || calls.length === 0) return null;
      const size = sizeOf(calls.length);
      const address = size === null ? null : findArray(calls, callSnapshots, size);
      if (address === null) return null;
      const rows = [...callSnapshots, endSnapshot].map((snapshot) => rowAt(snapshot, address, size));
      const rule = calls[0].rule;
      return sortRecording(rule, slotOf(ruleSlots, rule), calls, rows, ruleLines(lines, rule));
    },
  };
}

// Fixed_Order's comparison is built into its sort: no call leaves it, so
// only the rows that the program printed before and after can be shown.
function fixedRecording(output, lines) {
  const rows = [...(output || '').matchAll(/order\n([ \d-]+)/g)]
    .map((match) => match[1].trim().split(/\s+/).map(Number));
  if (rows.length !== 2) return null;
  return { kind: 'fixed', program: 'Fixed_Order', size: rows[0].length, initial: rows[0], final: rows[1], lines };
}

// Sorts values with Chosen_Order's compiled exchange_sort and rule, in a
// fresh, unstarted instance of it ({ instance, compiled }), recording the
// array at every call that the sort makes to the rule.
export function recordSortIn(made, lines, values, rule) {
  if (!ruleNames.includes(rule)) throw new Error(`No rule is named ${rule}`);
  return recordSort(made, values, (program, onCall) => {
    const slots = watchRules(program, onCall);
    const slot = slotOf(slots, rule);
    return { name: rule, slot, lines: ruleLines(lines, rule) };
  });
}

// Sorts values as recordSortIn does, but with a rule that the program was
// not built with: rule.call, a WebAssembly function from a module of its
// own, goes into the table entry that held decreasing_rule in this fresh
// instance, through a recording stand-in as the built-in rules do, and the
// compiled sort is handed that index. A function of any other type than an
// order_rule's is refused before it enters (a LinkError).
// rule.beforeCall() runs before each call; where a call throws, the
// recording ends there, with stopped: { left, right, error }, the error
// being what rule.stopWords(thrown) says of it.
export function recordSortWithRuleIn(made, lines, values, rule) {
  const typed = asWasmFunction(rule.call, 2, true);
  return recordSort(made, values, (program, onCall, onStop) => {
    const [slot] = program.slots('decreasing_rule');
    if (slot === undefined) throw new Error('This build of Chosen_Order keeps no table entry for a rule');
    program.table.set(slot, asWasmFunction((left, right) => {
      rule.beforeCall();
      let result;
      try {
        result = typed(left, right);
      } catch (thrown) {
        onStop({ left, right, error: rule.stopWords(thrown) });
        throw thrown;
      }
      onCall(rule.name, left, right, result);
      return result;
    }, 2, true));
    return { name: rule.name, slot, lines: lines && { call: lines.call, rule: rule.place, exchange: lines.exchange } };
  });
}

// watch(program, onCall, onStop) puts the rule in place and tells its
// name, table index and lines.
function recordSort({ instance, compiled }, values, watch) {
  const program = reach(instance, compiled);
  const sort = program.exported('exchange_sort');
  const stackAlloc = program.exported('stackAlloc');
  if (!sort || !stackAlloc) throw new Error('This build of Chosen_Order does not export exchange_sort');
  const data = stackAlloc(4 * values.length);
  const row = () => Array.from(program.cells().subarray(data / 4, data / 4 + values.length));
  program.cells().set(values, data / 4);
  const calls = [];
  const rows = [];
  let stopped = null;
  const watched = watch(program, (name, left, right, result) => {
    calls.push({ rule: name, left, right, result });
    rows.push(row());
  }, (stop) => { stopped = stop; });
  try {
    sort(data, values.length, watched.slot);
  } catch (thrown) {
    if (!stopped) throw thrown;
  }
  // A call that stopped the sort changed nothing: the last row is the
  // array as it stood then.
  rows.push(row());
  const recording = sortRecording(watched.name, watched.slot, calls, rows, watched.lines);
  return stopped ? { ...recording, final: null, stopped } : recording;
}
