// Records each statement that a build for the line view (line_hooks.js)
// runs: the hook it calls before each is answered here, and each event
// keeps its site, the depth of its frame among the frames of the learner's
// functions, and the raw words of every frame's variables that changed
// since the event before (a frame entered keeps all of its). The words are
// made readable only for the step shown (core/line_steps.js). Past the cap
// the events are counted, no more kept. No DOM: it runs in the learner's
// Worker, and under node in the tests.
import { lineHook } from './line_hooks.js';
import { runVersion } from './version_run.js';

/** The most events that one recording keeps. */
export const lineStepCap = 100_000;

/**
 * A recording of a run's statements, as plain data: sites and functions
 * (line_hooks.js's LineMap); for each event kept, its site, its frame's
 * depth times two, plus one where the frame was entered there, its frame
 * base (where its variables are in memory), where its
 * changes start in changes (triples of depth, word of the frame, value),
 * and the characters of output written before it; output, what the run wrote
 * (standard output and error as they came); total, the events that ran,
 * kept or not.
 * @typedef {{ map: import('./line_hooks.js').LineMap, sites: Int32Array, depths: Int32Array, bases: Int32Array,
 *   changeStarts: Int32Array, changes: Int32Array, written: Int32Array, output: string, total: number, cap: number }} LineRecording
 */

// A growable array of 32-bit integers.
function growing(initial = 1024) {
  let values = new Int32Array(initial);
  let length = 0;
  return {
    push(value) {
      if (length === values.length) {
        const more = new Int32Array(values.length * 2);
        more.set(values);
        values = more;
      }
      values[length++] = value;
    },
    get length() { return length; },
    done: () => values.slice(0, length),
  };
}

// The words that each variable of a function takes, from where in the frame.
function wordsOf(scope) {
  return scope.variables.flatMap((variable) => {
    const count = Math.max(1, Math.ceil(variable.type.size / 4));
    return Array.from({ length: count }, (_, word) => variable.offset + word * 4);
  });
}

// The frames of the learner's functions, innermost last, as they stand at
// an event of owner's with this frame base: those deeper than it (the
// stack grows down) have returned. Answers 1 where the event enters a
// frame, else 0.
function enterFrame(stack, owner, base, words) {
  const top = () => stack[stack.length - 1];
  const returned = () => top().base < base || (top().base === base && top().function !== owner
    && stack.slice(0, -1).some((frame) => frame.base === base && frame.function === owner));
  while (stack.length && returned()) stack.pop();
  if (stack.length && top().base === base && top().function === owner) return 0;
  stack.push({ function: owner, base, words: new Int32Array(words) });
  return 1;
}

/**
 * What watches one run of a build for the line view: it gives the hook
 * (prepare), reads the instance's memory (attach), hears what the run
 * writes (wrote), and hands on the recording.
 * @param {import('./line_hooks.js').LineMap} map
 * @param {{ cap?: number }} [options]
 */
export function createLineRecorder(map, { cap = lineStepCap } = {}) {
  const places = map.functions.map(wordsOf);
  const sites = growing();
  const depths = growing();
  const bases = growing();
  const changeStarts = growing();
  const changes = growing(4096);
  const written = growing();
  let output = '';
  let charactersWritten = 0;
  let total = 0;
  /** @type {{ function: number, base: number, words: Int32Array }[]} */
  const stack = [];
  /** @type {WebAssembly.Memory | null} */
  let memory = null;
  /** @type {DataView | null} */
  let view = null;

  const wordAt = (address) => {
    if (!memory || !view || view.buffer !== memory.buffer) view = new DataView(/** @type {WebAssembly.Memory} */ (memory).buffer);
    return address >= 0 && address + 4 <= view.byteLength ? view.getInt32(address, true) : 0;
  };

  function reached(site, base) {
    if (site < 0) return;
    total++;
    const owner = map.sites[site].function;
    const entered = enterFrame(stack, owner, base >>> 0, places[owner].length);
    if (total > cap) return;
    sites.push(site);
    depths.push((stack.length - 1) * 2 + entered);
    bases.push(base);
    changeStarts.push(changes.length);
    written.push(charactersWritten);
    stack.forEach((frame, depth) => {
      const fresh = entered && depth === stack.length - 1;
      places[frame.function].forEach((offset, word) => {
        const value = wordAt(frame.base + offset);
        if (fresh || frame.words[word] !== value) {
          frame.words[word] = value;
          changes.push(depth);
          changes.push(word);
          changes.push(value);
        }
      });
    });
  }

  return {
    /**
     * The imports with the hook among them.
     * @param {WebAssembly.Imports} imports
     * @returns {WebAssembly.Imports}
     */
    prepare: (imports) => ({ ...imports, [lineHook.module]: { [lineHook.name]: reached } }),
    /** @param {WebAssembly.Instance} instance */
    attach(instance) {
      memory = /** @type {WebAssembly.Memory} */ (instance.exports.memory);
    },
    /**
     * Hears a write of the run.
     * @param {Uint8Array} bytes
     */
    wrote(bytes) {
      const text = new TextDecoder().decode(bytes);
      output += text;
      charactersWritten += text.length;
    },
    /** @returns {LineRecording} */
    recording: () => ({
      map, sites: sites.done(), depths: depths.done(), bases: bases.done(), changeStarts: changeStarts.done(), changes: changes.done(),
      written: written.done(), output, total, cap,
    }),
  };
}

/**
 * Runs a build for the line view from its start on the input that its
 * console's run was given, and records its statements.
 * @param {WebAssembly.Module} module the build, as hookedVersion made it
 * @param {{ map: import('./line_hooks.js').LineMap, input: Uint8Array, ended: boolean, names: Map<number, string>,
 *   sources: { [path: string]: string }, codeLines?: import('./stop_place.js').CodeLines, cap?: number }} run
 * @returns {{ recording: LineRecording, run: import('./version_run.js').VersionRun }}
 */
export function recordLines(module, { map, input, ended, names, sources, codeLines, cap }) {
  const recorder = createLineRecorder(map, { cap });
  const ran = runVersion(module, {
    input, ended, names, sources, codeLines, watch: recorder,
    write(fd, bytes) {
      recorder.wrote(bytes);
      return 0;
    },
  });
  return { recording: recorder.recording(), run: ran };
}
