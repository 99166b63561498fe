// The learner's compiled rule, made ready for the recorder: a fresh
// instance of the module that rule_compiler.js made, its globals
// initialised, the function it hands on, and what a call that did not
// return is said to have met. Each call, and the globals' initialisers
// before the first, gets a budget of steps of its own (step_meter.js puts
// the meter into the module). No DOM: it runs in the learner's Worker, and
// under node in the tests.
import { learnerFile } from '../core/learner_rule_words.js';
import { meterExports } from './step_meter.js';
import { memoryLimit } from './rule_compiler.js';
import { cString, trapWords } from './trap_words.js';
import { stopPlace } from './stop_place.js';
import { withDigitGroups } from '../core/digit_groups.js';

/**
 * Steps that one call of the rule may take, and the initialisers of its
 * globals together: a step is about one WebAssembly instruction, and 16
 * bytes of a bulk copy or fill. A rule of this kind takes tens; this many
 * take a browser about half a second or less.
 */
export const stepBudget = 1_000_000_000;

/** Steps that all the calls of one sort may take together. */
export const sortBudget = 4 * stepBudget;

// Says why a call threw, from what the module holds: the meter's budget,
// the guard's note of undefined behaviour, or the trap itself; and on which
// line of the learner's file, where the module's line table tells.
/** @returns {import('../core/recording.js').StopReason} */
function stopReason(exports, thrown, stackTop, codeLines) {
  const stackPointer = exports.__stack_pointer.value >>> 0;
  exports.__stack_pointer.value = stackTop;
  const budgetSpent = exports[meterExports.stepsLeft].value < 0;
  const placed = stopPlace(codeLines, { exports, thrown, budgetSpent });
  const onLine = placed ? { line: placed.line } : {};
  if (budgetSpent) return { kind: 'steps', words: `it ran more than ${withDigitGroups(stepBudget)} steps`, ...onLine };
  const text = (at) => cString(exports.memory.buffer, at);
  const undefinedBehaviour = exports.rule_undefined_behaviour();
  if (undefinedBehaviour) {
    const line = exports.rule_undefined_line();
    return { kind: 'undefined', words: text(undefinedBehaviour), ...(line ? { line } : onLine) };
  }
  const stack = { size: stackTop, ranOut: stackPointer < 1024 || stackPointer > exports.memory.buffer.byteLength };
  const library = exports.rule_library_stop();
  const words = trapWords(thrown, stack, exports.memory.buffer, { memoryLimit, whose: 'a rule' });
  // Memory that ran out is said as such, whoever stopped the rule for it.
  return { kind: 'trap', words: library && !/memory/.test(words) ? text(library) : words, ...onLine };
}

/**
 * The rule that rule_compiler.js made, in a fresh instance of its module,
 * its globals initialised. Where an initialiser stopped, the rule is not
 * to be called: initialiserStopped says which global's and why.
 * @param {WebAssembly.Module} module
 * @param {{ rule: { name: string, line: number, symbol: string }, initialisers?: { [index: string]: string | null },
 *   codeLines?: import('./stop_place.js').CodeLines }} compiled
 * @param {string} source the learner's file
 * @returns {import('../core/call_recorder.js').LearnerRule & { initialiserStopped: { global: string | null,
 *   error: import('../core/recording.js').StopReason } | null }}
 */
export function instantiateRule(module, { rule, initialisers = {}, codeLines }, source) {
  if (WebAssembly.Module.imports(module).length) throw new Error('The compiled rule needs imports that the page does not give');
  const exports = /** @type {any} */ (new WebAssembly.Instance(module, {}).exports);
  // A call that traps leaves the stack pointer where it stood then.
  const stackTop = exports.__stack_pointer.value;
  const begin = () => {
    exports.__stack_pointer.value = stackTop;
    exports[meterExports.stepsLeft].value = stepBudget;
    exports.rule_guard_reset();
  };
  /** @type {{ global: string | null, error: import('../core/recording.js').StopReason } | null} */
  let initialiserStopped = null;
  begin();
  exports[meterExports.runningInitialiser].value = -1;
  try {
    exports._initialize();
  } catch (thrown) {
    const running = exports[meterExports.runningInitialiser].value;
    initialiserStopped = { global: initialisers[running] ?? null, error: stopReason(exports, thrown, stackTop, codeLines) };
  }
  let spent = 0;
  return {
    name: rule.name,
    place: { file: learnerFile, line: rule.line },
    source,
    call: exports[rule.symbol],
    initialiserStopped,
    beforeCall() {
      if (spent > sortBudget) throw new RangeError('the sort ran out of steps');
      begin();
    },
    // What the call told of itself: the line of the return that ran.
    afterCall() {
      spent += stepBudget - exports[meterExports.stepsLeft].value;
      const returnLine = exports.rule_return_line();
      return returnLine ? { returnLine } : {};
    },
    // Says why a call of the rule threw (before another call begins).
    stopWords(thrown) {
      if (thrown instanceof RangeError && thrown.message === 'the sort ran out of steps') {
        return { kind: 'steps', words: `its calls together ran more than ${withDigitGroups(sortBudget)} steps` };
      }
      return stopReason(exports, thrown, stackTop, codeLines);
    },
  };
}
