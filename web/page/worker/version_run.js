// One run of a learner's version of a program (version_compiler.js made
// it), from its start, on all the input typed so far, through the WASI of
// @bjorn3/browser_wasi_shim: a program waits for the person by being
// stopped at the read that finds no more input, and is run afresh from its
// start once more is typed (core/version_replay.js keeps what was shown).
// That needs neither Asyncify, which would take seconds to put into each
// version, nor shared memory, which needs a cross-origin isolated page. No
// DOM: it runs in the learner's Worker, and under node in the tests and
// the launcher.
import { Fd, WASI, wasi as codes } from '@bjorn3/browser_wasi_shim';
import { meterExports } from './step_meter.js';
import { versionMemoryLimit } from './version_compiler.js';
import { cString, trapWords } from './trap_words.js';
import { definitionIndex } from '../core/watched_lines.js';
import { stopPlace } from './stop_place.js';
import { withVirtualTime } from './virtual_time.js';
import { withDigitGroups } from '../core/digit_groups.js';

/**
 * Steps that a version may take between two reads that take input, and
 * before its first: a step is about one WebAssembly instruction. The
 * programs take well under a million; this many take a browser about half
 * a second. A read that finds the end of the input gives no more, so that
 * a loop that reads on at the end is stopped as well.
 */
export const runBudget = 1_000_000_000;

/** Bytes that one run may write beyond what was shown, all streams together. */
export const outputLimit = 1024 * 1024;

/**
 * @typedef {import('../core/version_words.js').VersionStop} VersionStop
 *
 * @typedef {{ waiting: boolean, exitStatus: number | null, stop: VersionStop | null }} VersionRun
 *
 * Hears each write of the program: answers the WASI errno of the write (0
 * where it was written), or what stops the run: 'differs' where it is not
 * what an earlier run wrote there, 'full' where the run has written more
 * than outputLimit bytes that were not shown before.
 * @typedef {(fd: number, bytes: Uint8Array) => number | 'differs' | 'full'} WriteSink
 */

// Thrown from a read that finds the input typed so far used up: the run
// ends there and is made again once more is typed.
class InputWanted extends Error {}
class OutputFull extends Error {}
class NotTheSame extends Error {}

// A stream that the program writes to, handed on to the sink.
class WrittenStream extends Fd {
  /** @param {number} fd @param {WriteSink} sink */
  constructor(fd, sink) {
    super();
    this.fd = fd;
    this.sink = sink;
  }

  fd_write(data) {
    const errno = this.sink(this.fd, data);
    if (errno === 'differs') throw new NotTheSame();
    if (errno === 'full') throw new OutputFull();
    return { ret: errno, nwritten: errno === codes.ERRNO_SUCCESS ? data.length : 0 };
  }
}

// Standard input: the bytes typed so far, then the end where it was sent.
class TypedInput extends Fd {
  constructor(input) {
    super();
    this.input = input;
    this.at = 0;
  }

  get usedUp() { return this.at >= this.input.length; }

  fd_read(size) {
    const data = this.input.subarray(this.at, this.at + size);
    this.at += data.length;
    return { ret: codes.ERRNO_SUCCESS, data };
  }
}

/**
 * Runs the version from its start on input.
 * @param {WebAssembly.Module} module
 * @param {{ input: Uint8Array, ended: boolean, write: WriteSink, names: Map<number, string>,
 *   sources: { [path: string]: string }, codeLines?: import('./stop_place.js').CodeLines,
 *   watch?: import('../core/programs.js').RunWatch }} run
 *   names: the module's function names by index; sources: the version's files, and codeLines its
 *   line table, to tell where it stopped; watch sees its imports, and its instance before the
 *   program starts
 * @returns {VersionRun}
 */
export function runVersion(module, { input, ended, write, names, sources, codeLines, watch }) {
  const typed = new TypedInput(input);
  const wasi = new WASI([], [], [typed, new WrittenStream(1, write), new WrittenStream(2, write)]);
  const readFile = wasi.wasiImport.fd_read;
  const budget = () => { exports[meterExports.stepsLeft].value = BigInt(runBudget); };
  // A read of standard input that finds nothing more waits, unless the
  // input has ended: a short read of what is left is not a wait. One that
  // takes input gives the program its budget afresh.
  wasi.wasiImport.fd_read = (fd, ...rest) => {
    if (fd !== 0) return readFile(fd, ...rest);
    if (typed.usedUp && !ended) throw new InputWanted();
    const before = typed.at;
    const read = readFile(fd, ...rest);
    if (typed.at > before) budget();
    return read;
  };
  const imports = { wasi_snapshot_preview1: withVirtualTime(wasi.wasiImport, () => exports.memory.buffer).imports };
  const given = watch ? watch.prepare(imports) : imports;
  const missing = missingImport(module, given);
  if (missing) return { waiting: false, exitStatus: null, stop: missing };
  const instance = new WebAssembly.Instance(module, given);
  const exports = /** @type {any} */ (instance.exports);
  budget();
  const stackTop = exports.__stack_pointer.value;
  watch?.attach(instance);
  const outcome = { waiting: false, exitStatus: /** @type {number | null} */ (null), stop: /** @type {VersionStop | null} */ (null) };
  try {
    outcome.exitStatus = wasi.start(/** @type {any} */ (instance));
  } catch (thrown) {
    if (thrown instanceof InputWanted) outcome.waiting = true;
    else outcome.stop = stopOf(thrown, { exports, stackTop, names, sources, codeLines });
  }
  return outcome;
}

// The stop of a version that imports a function that the page does not
// give it, or null where it has all it imports.
/** @returns {VersionStop | null} */
function missingImport(module, imports) {
  const missing = WebAssembly.Module.imports(module).find((each) => each.kind === 'function'
    && typeof imports[each.module]?.[each.name] !== 'function');
  return missing ? { kind: 'needs', words: `${missing.name}, from the module "${missing.module}"` } : null;
}

// Why the run stopped, from what the module holds: the meter's budget, the
// guard's note of undefined behaviour, the output's limit, or the trap; and
// where: the line from the version's line table, else the definition of
// the innermost function of the learner's on the stack.
/** @returns {VersionStop} */
function stopOf(thrown, { exports, stackTop, names, sources, codeLines }) {
  const memory = exports.memory.buffer;
  const defined = placeOf(thrown, names, sources);
  const lined = stopPlace(codeLines, { exports, thrown, budgetSpent: exports[meterExports.stepsLeft].value < 0 });
  const place = lined ? { ...lined, ...(defined?.file === lined.file ? { function: defined.function } : {}) } : defined;
  const at = (stop) => (place ? { ...stop, place } : stop);
  if (thrown instanceof NotTheSame) return { kind: 'differs', words: 'it did not write what it had written before on the same input' };
  if (thrown instanceof OutputFull) {
    return at({ kind: 'output', words: `it wrote more than ${withDigitGroups(outputLimit)} bytes without waiting for input` });
  }
  if (exports[meterExports.stepsLeft].value < 0) return at({ kind: 'steps', words: `it ran more than ${withDigitGroups(runBudget)} steps without asking for input` });
  const undefinedBehaviour = exports.rule_undefined_behaviour();
  if (undefinedBehaviour) {
    const file = exports.undefined_behaviour_file();
    const line = exports.undefined_behaviour_line();
    const named = file ? pathNamed(sources, cString(memory, file)) : null;
    const where = named && line ? { file: named, line, ...(defined?.function ? { function: defined.function } : {}) } : place;
    const stop = { kind: /** @type {const} */ ('undefined'), words: cString(memory, undefinedBehaviour) };
    return where ? { ...stop, place: where } : stop;
  }
  const stackPointer = exports.__stack_pointer.value >>> 0;
  const stack = { size: stackTop, ranOut: stackPointer < 1024 || stackPointer > memory.byteLength };
  const library = exports.rule_library_stop();
  const words = trapWords(thrown, stack, memory, { memoryLimit: versionMemoryLimit, whose: 'a version' });
  return at({ kind: 'trap', words: library && !/memory/.test(words) ? cString(memory, library) : words });
}

const pathNamed = (sources, name) => Object.keys(sources).find((path) => path === name || path.endsWith(`/${name}`)) ?? null;

// The functions on the stack that the engine reported, innermost first:
// V8 and SpiderMonkey give each one's index, JavaScriptCore its name.
function stackFunctions(thrown, names) {
  const stack = String(/** @type {Error} */ (thrown)?.stack ?? '');
  return stack.split('\n').flatMap((line) => {
    const indexed = /wasm-function\[(\d+)\]/.exec(line);
    if (indexed) return names.get(Number(indexed[1])) ?? [];
    const named = /wasm-function\[(.+)\]@\[wasm code\]/.exec(line);
    return named ? [named[1]] : [];
  });
}

// What wasi-libc names the learner's main: by the parameters it takes.
const mainNames = new Set(['__original_main', '__main_argc_argv', '__main_void']);

// The innermost function on the stack that the version's sources define,
// with where its definition begins, or null where none is on it.
function placeOf(thrown, names, sources) {
  for (const name of stackFunctions(thrown, names)) {
    const plain = (mainNames.has(name) ? 'main' : name).replace(/\(.*$/, '').split('::').pop() ?? '';
    if (!/^\w+$/.test(plain)) continue;
    for (const [path, text] of Object.entries(sources)) {
      const index = definitionIndex(text.split('\n'), plain);
      if (index >= 0) return { file: path, line: index + 1, function: plain };
    }
  }
  return null;
}
