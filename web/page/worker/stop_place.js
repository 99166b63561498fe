// The file and line where a metered module stopped, from its line table
// (dwarf_lines.js): where the meter found the budget spent (stopped_at), or
// the code offsets of the stack that the engine reported with what it
// threw, innermost first, the first that falls in a file of the learner's.
// V8 and SpiderMonkey name each frame's offset in the module; JavaScriptCore
// names none, and there only the budget's stop has a line. No DOM: it runs
// in the learner's Worker, and under node in the tests.
import { lineAt } from './dwarf_lines.js';
import { linkedAddress, meterExports } from './step_meter.js';

// V8 keeps ten frames of a stack unless told to keep more: a learner's
// function may stand below more than ten of the C++ library's.
const framesKept = 100;
const errorWithLimit = /** @type {{ stackTraceLimit?: number }} */ (/** @type {unknown} */ (Error));
if (typeof errorWithLimit.stackTraceLimit === 'number' && errorWithLimit.stackTraceLimit < framesKept) errorWithLimit.stackTraceLimit = framesKept;

/**
 * What a compiler hands on of a metered module for its stops to be placed:
 * its line table, of the learner's files alone, and where the meter moved
 * the module's code.
 * @typedef {{ table: import('./dwarf_lines.js').LineTable, addresses: import('./step_meter.js').CodeAddresses }} CodeLines
 */

/**
 * The module offsets of the stack's frames that the engine reported, innermost first.
 * @param {unknown} thrown
 * @returns {number[]}
 */
export function stackOffsets(thrown) {
  const stack = String(/** @type {Error} */ (thrown)?.stack ?? '');
  return Array.from(stack.matchAll(/wasm-function\[[^\]]*\]:0x([0-9a-f]+)/gi), (match) => parseInt(match[1], 16));
}

/**
 * Where the module stopped, in a file of the learner's, or null where its
 * code there has no line.
 * @param {CodeLines | null | undefined} codeLines
 * @param {{ exports: any, thrown: unknown, budgetSpent: boolean }} stop
 * @returns {{ file: string, line: number } | null}
 */
export function stopPlace(codeLines, { exports, thrown, budgetSpent }) {
  if (!codeLines) return null;
  const addresses = stackOffsets(thrown).map((offset) => linkedAddress(codeLines.addresses, offset));
  if (budgetSpent) addresses.unshift(exports[meterExports.stoppedAt].value);
  for (const address of addresses) {
    const place = address === null ? null : lineAt(codeLines.table, address);
    if (place) return place;
  }
  return null;
}
