// What in the learner's linked rule needs the system that only a whole
// program has (a console, files, the clock): the module imports one thing
// for each, which the page does not give. Found from the module's own code,
// by following its calls from the learner's functions to an import.
import { directCalls, functionNamesOf, sectionsOf, tableFunctions } from './wasm_reader.js';

const importedPrefix = /^__imported_[a-z_]+?_preview\d_/;

// A library function's name as the learner may have written it: its last
// part, without its parameters and template arguments.
function shortName(name) {
  let plain = name;
  for (let before = ''; before !== plain;) {
    before = plain;
    plain = plain.replace(/<[^<>]*>/g, '').replace(/\[abi:[^\]]*\]/g, '');
  }
  plain = plain.replace(/\([^()]*\)( const)?$/, '');
  const operator = /operator\S*$/.exec(plain);
  return operator ? operator[0] : plain.split('::').pop().split(' ').pop();
}

// The imports that each function reaches, by callees(index), found once.
function importsReached(imported, callees) {
  const reached = new Map();
  const reach = (index) => {
    if (index < imported) return new Set([index]);
    if (reached.has(index)) return reached.get(index);
    const found = new Set();
    reached.set(index, found);
    for (const callee of callees(index)) for (const each of reach(callee)) found.add(each);
    return found;
  };
  return reach;
}

// The imports in the order of what they tell of the rule: what it would
// have written or read before what it would have closed.
const telling = ['fd_write', 'fd_read', 'path_open', 'clock_time_get', 'random_get', 'args_get', 'environ_get', 'proc_exit'];

/**
 * The first call that a function of the learner's makes of a library
 * function that reaches one of the module's imports, or null where the
 * module imports nothing. A call through a pointer may reach any function
 * of the module's table.
 * @param {Uint8Array} bytes the linked module
 * @param {string[]} learnerNames the C++ names of the learner's functions
 * @returns {{ caller: string | null, callee: string, needs: string } | null} needs: the import's name
 */
export function firstSystemCall(bytes, learnerNames) {
  const { imported, calls, indirect } = directCalls(bytes);
  if (imported === 0) return null;
  const names = functionNamesOf(bytes, sectionsOf(bytes));
  const table = tableFunctions(bytes) ?? [...calls.keys()];
  const importName = (index) => (names.get(index) ?? `import ${index}`).replace(importedPrefix, '');
  const learners = new Map();
  for (const [index, name] of names) {
    const own = learnerNames.find((learner) => name === learner || name.startsWith(`${learner}(`));
    if (own) learners.set(index, own);
  }
  const mostTelling = (found) => [...found].map(importName)
    .sort((one, other) => (telling.indexOf(one) + 1 || 99) - (telling.indexOf(other) + 1 || 99))[0];
  // Direct calls first, whose path is sure; then calls through pointers too.
  for (const throughPointers of [false, true]) {
    const callees = (index) => [...(calls.get(index) ?? []), ...(throughPointers && indirect.has(index) ? table : [])];
    const reach = importsReached(imported, callees);
    for (const [index, learner] of learners) {
      for (const callee of callees(index)) {
        if (learners.has(callee)) continue;
        const found = reach(callee);
        if (found.size) return { caller: learner, callee: shortName(names.get(callee) ?? ''), needs: mostTelling(found) };
      }
    }
  }
  return { caller: null, callee: '', needs: mostTelling(new Set(Array.from({ length: imported }, (unused, index) => index))) };
}
