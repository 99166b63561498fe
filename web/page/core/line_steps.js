// The frames and variables of a line recording (worker/line_recorder.js)
// at one of its steps, made readable from the recording's raw words only
// for the step asked for. Each event of the recording is a step, as gdb's
// step stops (web/tests/line_truth.test.js): Clang marks a statement's
// start only where the line changes in the code's order, so a loop that
// stands on one line is one step, as it is to a debugger. No DOM: it runs
// in the page, in the Worker and under node.

/**
 * A variable at a step: where its scope holds the step (inScope), whether
 * its declaration's line has run in its frame (set), its value's words,
 * and whether they differ from the step before (changed).
 * @typedef {{ name: string, parameter: boolean, type: import('./frame_places.js').ValueType, line: number,
 *   inScope: boolean, set: boolean, changed: boolean, words: Int32Array }} StepVariable
 *
 * A frame at a step, outermost first: its function, the file and line
 * where it stands, and its variables.
 * @typedef {{ function: string, file: string, line: number, variables: StepVariable[] }} StepFrame
 */

// Each variable's first word among its function's words.
const firstWords = (scope) => {
  let word = 0;
  return scope.variables.map((variable) => {
    const first = word;
    word += Math.max(1, Math.ceil(variable.type.size / 4));
    return first;
  });
};

/**
 * The frames as they stand at an event, each variable's words as the
 * recording kept them, and changed against the event given as earlier.
 * @param {import('../worker/line_recorder.js').LineRecording} recording
 * @param {number} event
 * @param {number} [earlier] the event to mark changes against (none where not given)
 * @returns {StepFrame[]}
 */
export function framesAt(recording, event, earlier = -1) {
  const later = replay(recording, event);
  const before = earlier >= 0 ? replay(recording, earlier) : null;
  const { map } = recording;
  return later.map((frame, depth) => {
    const scope = map.functions[frame.function];
    const site = map.sites[frame.site];
    const starts = firstWords(scope);
    const old = before?.[depth];
    const same = old && old.function === frame.function && old.entered === frame.entered;
    return {
      function: scope.name, file: site.file, line: site.line,
      variables: scope.variables.map((variable, index) => {
        const count = Math.max(1, Math.ceil(variable.type.size / 4));
        const words = frame.words.slice(starts[index], starts[index] + count);
        const oldWords = same ? old.words.slice(starts[index], starts[index] + count) : null;
        const set = variable.parameter || frame.linesRun.has(variable.line);
        const oldSet = same && (variable.parameter || old.linesRun.has(variable.line));
        return {
          name: variable.name, parameter: variable.parameter, type: variable.type, line: variable.line,
          inScope: variable.scopes.some(([low, high]) => site.address >= low && site.address < high),
          set, changed: Boolean(same && set && (!oldSet || words.some((word, at) => word !== oldWords?.[at]))), words,
        };
      }),
    };
  });
}

// The frames at an event, each with its words, its site, the lines that
// have run in it, and the event that entered it.
function replay({ map, sites, depths, changeStarts, changes }, event) {
  /** @type {{ function: number, site: number, entered: number, words: Int32Array, linesRun: Set<number> }[]} */
  const frames = [];
  for (let at = 0; at <= event; at++) {
    const depth = depths[at] >> 1;
    frames.length = Math.min(frames.length, depth + 1);
    // The line where the frame stood has run once the frame goes on from it.
    if (!(depths[at] & 1)) frames[depth].linesRun.add(map.sites[frames[depth].site].line);
    const owner = map.sites[sites[at]].function;
    if (depths[at] & 1) {
      const size = map.functions[owner].variables.reduce((sum, variable) => sum + Math.max(1, Math.ceil(variable.type.size / 4)), 0);
      frames[depth] = { function: owner, site: sites[at], entered: at, words: new Int32Array(size), linesRun: new Set() };
    }
    frames[depth].site = sites[at];
    const end = at + 1 < changeStarts.length ? changeStarts[at + 1] : changes.length;
    for (let change = changeStarts[at]; change < end; change += 3) frames[changes[change]].words[changes[change + 1]] = changes[change + 2];
  }
  return frames;
}

/**
 * An integer variable's value, from its words, as a number (a bool as 0 or
 * 1); null for any other type.
 * @param {StepVariable} variable
 * @returns {number | null}
 */
export function integerValue({ type, words }) {
  if (type.kind !== 'integer' && type.kind !== 'pointer') return null;
  const size = type.size;
  if (size === 8) return type.kind === 'integer' && type.signed ? words[1] * 2 ** 32 + (words[0] >>> 0) : (words[1] >>> 0) * 2 ** 32 + (words[0] >>> 0);
  const bits = size * 8;
  const raw = words[0] & (bits === 32 ? -1 : (1 << bits) - 1);
  if (type.kind === 'pointer' || !type.signed) return raw >>> 0;
  return bits === 32 ? raw : (raw << (32 - bits)) >> (32 - bits);
}

/**
 * The cells of an array variable of integers, as numbers; null for any other.
 * @param {StepVariable} variable
 * @returns {number[] | null}
 */
export function arrayCells({ type, words }) {
  if (type.kind !== 'array' || type.element.kind !== 'integer' || type.element.size !== 4) return null;
  const element = type.element;
  return Array.from(words.slice(0, type.cells), (word) => (element.signed ? word : word >>> 0));
}
