// The last build of each program's version that linked, kept in the
// learner's Worker so that every use of the program on the page runs it:
// the console's run (version_work.js), and the sorts that the page asks
// of it, the learner's own numbers and the learner's own rule, each in a
// fresh instance of the version, its exchange_sort called by the page. No
// DOM: it runs in the learner's Worker, and under node in the tests.
import { Fd, WASI } from '@bjorn3/browser_wasi_shim';
import { catalogued, exportedFunctions, plainName } from '../core/program_catalogue.js';
import { watchedLinesIn } from '../core/watched_lines.js';
import { meterExports } from './step_meter.js';
import { versionMemoryLimit } from './version_compiler.js';
import { cString, trapWords } from './trap_words.js';
import { functionNamesOf, sectionsOf } from './wasm_reader.js';
import { withDigitGroups } from '../core/digit_groups.js';

/**
 * A version that linked: its module, its functions' names by index, its
 * files, the lines that the views mark in them, and its code's lines, for
 * where a run stops.
 * @typedef {{ program: string, files: { [path: string]: string }, module: WebAssembly.Module,
 *   names: Map<number, string>, lines: any, codeLines?: import('./stop_place.js').CodeLines }} VersionBuild
 */

/**
 * Steps that one sort the page asks of a version may take: the site's sort
 * of 20 numbers takes some thousands, and each call that a sort makes is
 * recorded, so that a sort that calls its rule without end is stopped
 * while its recording still fits in memory.
 */
export const pageSortBudget = 10_000_000;

// The same files, whatever order their paths came in.
const keyOf = (files) => JSON.stringify(Object.keys(files).sort().map((path) => [path, files[path]]));

/**
 * The functions of a program that the page calls itself in a version, by
 * their plain names.
 * @param {string} program
 */
export const calledByThePage = (program) => {
  const entry = catalogued(program);
  return entry ? exportedFunctions(entry).map(plainName) : [];
};

/**
 * @param {{ compile: (program: string, files: { [path: string]: string }, onProgress?: Function) =>
 *   Promise<{ version: any, wasm: Uint8Array | null, codeLines?: import('./stop_place.js').CodeLines }> }} parts compile compiles a version as the
 *   console's run does, and gives what Clang said of it and its module's bytes, where it linked
 */
export function createVersionBuilds({ compile }) {
  /** @type {Map<string, VersionBuild & { key: string }>} */
  const builds = new Map();

  /**
   * Keeps a version that linked as its program's build.
   * @param {string} program
   * @param {{ [path: string]: string }} files
   * @param {Uint8Array} wasm
   * @param {import('./stop_place.js').CodeLines} [codeLines]
   * @returns {Promise<VersionBuild>}
   */
  async function keep(program, files, wasm, codeLines) {
    const entry = catalogued(program);
    const build = {
      program, files, key: keyOf(files), module: await WebAssembly.compile(wasm), codeLines,
      names: functionNamesOf(wasm, sectionsOf(wasm)), lines: entry ? watchedLinesIn(files, entry.lines) : null,
    };
    builds.set(program, build);
    return build;
  }

  return {
    keep,
    /**
     * The program's build of these files: the one kept, or, where the
     * Worker holds another or none (it is made afresh after it was let
     * go), the files compiled again. Resolves to { build }, or to
     * { version } where they no longer link.
     * @param {string} program
     * @param {{ [path: string]: string }} files
     * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
     * @returns {Promise<{ build: VersionBuild, version?: undefined } | { version: any, build?: undefined }>}
     */
    async buildOf(program, files, onProgress) {
      const kept = builds.get(program);
      if (kept && kept.key === keyOf(files)) return { build: kept };
      const compiled = await compile(program, files, onProgress);
      if (!compiled.wasm) return { version: compiled.version };
      return { build: await keep(program, files, compiled.wasm, compiled.codeLines) };
    },
  };
}

// Standard input that is always at its end, and streams that keep nothing:
// the page calls the sort, which reads and writes nothing of its own.
class NoInput extends Fd {
  fd_read() { return { ret: 0, data: new Uint8Array(0) }; }
}
class NoOutput extends Fd {
  fd_write(data) { return { ret: 0, nwritten: data.length }; }
}

/**
 * A fresh instance of the build, main never run, in the shape of the
 * site's (programs.js): the page sorts in it by calling its exchange_sort,
 * with room made on its own stack, and a budget of pageSortBudget steps.
 * stopOf says what stopped a call that threw.
 * @param {VersionBuild} build
 * @returns {import('../core/programs.js').BareInstance & { stackAlloc: (bytes: number) => number,
 *   stopOf: (thrown: unknown) => import('../core/version_words.js').VersionStop }}
 */
export function freshVersionInstance(build) {
  const wasi = new WASI([], [], [new NoInput(), new NoOutput(), new NoOutput()]);
  const instance = new WebAssembly.Instance(build.module, { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.inst = /** @type {any} */ (instance);
  const exports = /** @type {any} */ (instance.exports);
  exports[meterExports.stepsLeft].value = BigInt(pageSortBudget);
  const stackTop = exports.__stack_pointer.value;
  return {
    instance,
    compiled: build.module,
    // The stack grows down, and keeps 16-byte alignment.
    stackAlloc(bytes) {
      exports.__stack_pointer.value = (exports.__stack_pointer.value - bytes) & ~15;
      return exports.__stack_pointer.value;
    },
    stopOf(thrown) {
      const memory = exports.memory.buffer;
      if (exports[meterExports.stepsLeft].value < 0) {
        return { kind: 'steps', words: `it ran more than ${withDigitGroups(pageSortBudget)} steps` };
      }
      const undefinedBehaviour = exports.rule_undefined_behaviour();
      if (undefinedBehaviour) return { kind: 'undefined', words: cString(memory, undefinedBehaviour) };
      const stackPointer = exports.__stack_pointer.value >>> 0;
      const stack = { size: stackTop, ranOut: stackPointer < 1024 || stackPointer > memory.byteLength };
      return { kind: 'trap', words: trapWords(thrown, stack, memory, { memoryLimit: versionMemoryLimit, whose: 'a version' }) };
    },
  };
}
