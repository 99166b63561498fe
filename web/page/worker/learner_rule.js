// The learner's compiled rule, made ready for the recorder: a fresh
// instance of the module that rule_compiler.js made, the function it hands
// on, and what a call that did not return is said to have met. No DOM: it
// runs in the learner's Worker, and under node in the tests.
import { learnerFile } from '../core/learner_rule_words.js';

// Edges that one call of the rule may take (rule_guard.cpp counts them): a
// rule of this kind takes tens, and a million take a few milliseconds.
export const stepBudget = 1_000_000;

// Below this the rule's stack pointer has run through its stack, which
// lies first in its memory.
const stackFloor = 1024;

// The trap that the engine reports, in words (each engine words its own).
function trapWords(thrown, stackRanOut) {
  const message = String(thrown && thrown.message);
  if (/recursion|call stack/i.test(message) || stackRanOut) return 'its stack ran out, as in a recursion that never ends';
  if (/unreachable/i.test(message)) return 'it reached __builtin_trap()';
  if (/divi.*zero/i.test(message)) return 'an integer division by zero';
  if (/out of bounds/i.test(message)) return 'it read or wrote outside its memory';
  return message;
}

/**
 * The rule that rule_compiler.js made, in a fresh instance of its module.
 * @param {WebAssembly.Module} module
 * @param {{ name: string, line: number }} rule
 * @param {string} source the learner's file
 * @returns {import('../core/call_recorder.js').LearnerRule}
 */
export function instantiateRule(module, rule, source) {
  if (WebAssembly.Module.imports(module).length) throw new Error('The compiled rule needs imports that the page does not give');
  const exports = /** @type {any} */ (new WebAssembly.Instance(module, {}).exports);
  exports.__wasm_call_ctors();
  // A call that traps leaves the stack pointer where it stood then.
  const stackTop = exports.__stack_pointer.value;
  const handedOn = exports.rule_passed_to_exchange_sort;
  const address = new Uint32Array(exports.memory.buffer, handedOn.value, 1)[0];
  const call = exports.__indirect_function_table.get(address);
  const cString = (at) => {
    const bytes = new Uint8Array(exports.memory.buffer, at);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  };
  return {
    name: rule.name,
    place: { file: learnerFile, line: rule.line },
    source,
    call,
    beforeCall() {
      exports.__stack_pointer.value = stackTop;
      exports.rule_call_begins(stepBudget);
    },
    // Says why a call of the rule threw (before another call begins).
    stopWords(thrown) {
      const stackPointer = exports.__stack_pointer.value >>> 0;
      exports.__stack_pointer.value = stackTop;
      if (exports.rule_budget_spent()) return { kind: 'steps', words: `it ran more than ${stepBudget.toLocaleString('en')} steps` };
      const undefinedBehaviour = exports.rule_undefined_behaviour();
      if (undefinedBehaviour) return { kind: 'undefined', words: cString(undefinedBehaviour) };
      return { kind: 'trap', words: trapWords(thrown, stackPointer < stackFloor || stackPointer > exports.memory.buffer.byteLength) };
    },
  };
}
