// What stopped the learner's compiled code, in words, where the engine
// trapped: each engine words its traps its own way. No DOM: it runs in the
// learner's Worker, and under node in the tests.

/** @type {[RegExp, string][]} */
const engineWords = [
  [/unreachable/i, 'it reached __builtin_trap()'],
  [/divi.*zero|zero.*divi/i, 'an integer division by zero'],
  [/integer overflow|unrepresentable|Trunc/i, 'a value did not fit the integer it was divided or converted into'],
  [/signature/i, 'a function was called through a pointer of another type'],
  [/table/i, 'a function pointer held no function'],
  [/out of bounds|out-of-bounds/i, 'it read or wrote outside its memory'],
  // What the WASI shim throws for what a program here cannot do.
  [/^raised signal/, 'it raised a signal (raise), which ends a program here'],
  [/^sockets not supported/, 'it used a network socket: a program here has none'],
];

/**
 * Why the engine stopped the code, in words.
 * @param {unknown} thrown what the engine threw
 * @param {{ size: number, ranOut: boolean }} stack its size in bytes, and whether the stack pointer left it
 * @param {ArrayBuffer} memory the module's memory as it stands
 * @param {{ memoryLimit: number, whose: string }} limit the most memory the module may have, and whose
 *   code it is ("a rule")
 */
export function trapWords(thrown, stack, memory, { memoryLimit, whose }) {
  // What the engine, or the WASI shim, threw: an Error, or a bare string.
  const message = thrown instanceof Error ? thrown.message : String(thrown ?? '');
  if (stack.ranOut || /recursion|call stack|stack (size|overflow)/i.test(message)) {
    return `its stack of ${Math.round(stack.size / 1024)} KB ran out: a recursion that never ends, or goes too deep, `
      + 'or locals too large for it';
  }
  if (memory.byteLength > memoryLimit - 64 * 1024) return `it ran out of memory: ${whose} may use ${memoryLimit / (1024 * 1024)} MB`;
  const known = engineWords.find(([pattern]) => pattern.test(message));
  if (known) return known[1];
  return message ? `it stopped where the page cannot tell why (the engine said: ${message})` : 'it stopped where the page cannot tell why';
}

/**
 * The text of a C string in memory.
 * @param {ArrayBuffer} memory
 * @param {number} at
 */
export function cString(memory, at) {
  const bytes = new Uint8Array(memory, at);
  const end = bytes.indexOf(0);
  return new TextDecoder().decode(bytes.subarray(0, end < 0 ? bytes.length : end));
}
