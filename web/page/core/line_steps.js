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
 *   inScope: boolean, set: boolean, changed: boolean, words: Int32Array, address: number }} StepVariable
 *   address: where in memory it is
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
          address: frame.base + variable.offset,
        };
      }),
    };
  });
}

// Every this many events the frames are kept as they stand, so that a step
// far into a recording is rebuilt from the nearest of them, not from its start.
const checkpointEvery = 4096;
/** @type {WeakMap<object, any[][]>} */
const checkpoints = new WeakMap();

const copyOf = (frames) => frames.map((frame) => ({ ...frame, words: frame.words.slice(), linesRun: new Set(frame.linesRun) }));

// The frames at an event, each with its words, its site, where its
// variables are, the lines that have run in it, and the event that
// entered it.
function replay(recording, event) {
  const { map, sites, depths, bases, changeStarts, changes } = recording;
  if (!checkpoints.has(recording)) checkpoints.set(recording, [[]]);
  const kept = /** @type {any[][]} */ (checkpoints.get(recording));
  const nearest = Math.min(Math.floor(event / checkpointEvery), kept.length - 1);
  /** @type {{ function: number, site: number, entered: number, base: number, words: Int32Array, linesRun: Set<number> }[]} */
  const frames = copyOf(kept[nearest]);
  for (let at = nearest * checkpointEvery; at <= event; at++) {
    if (at > 0 && at % checkpointEvery === 0 && at / checkpointEvery === kept.length) kept.push(copyOf(frames));
    const depth = depths[at] >> 1;
    frames.length = Math.min(frames.length, depth + 1);
    // The line where the frame stood has run once the frame goes on from it.
    if (!(depths[at] & 1)) frames[depth].linesRun.add(map.sites[frames[depth].site].line);
    const owner = map.sites[sites[at]].function;
    if (depths[at] & 1) {
      const size = map.functions[owner].variables.reduce((sum, variable) => sum + Math.max(1, Math.ceil(variable.type.size / 4)), 0);
      frames[depth] = { function: owner, site: sites[at], entered: at, base: bases[at] >>> 0, words: new Int32Array(size), linesRun: new Set() };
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

/** The moves of the line view, by what each is called. */
export const lineMoves = ['next', 'over', 'out', 'back', 'start', 'end'];

/**
 * The event that a move leads to from event at: next, the one after
 * (into a call); over, the next in this frame or one outside it; out, the
 * next outside it; back, the one before; start and end. Where a move leads
 * nowhere, at itself.
 * @param {import('../worker/line_recorder.js').LineRecording} recording
 * @param {string} move one of lineMoves
 * @param {number} at
 */
export function lineMoveTarget({ depths }, move, at) {
  const last = depths.length - 1;
  const depth = (event) => depths[event] >> 1;
  const firstAfter = (holds) => {
    for (let event = at + 1; event <= last; event++) if (holds(event)) return event;
    return last;
  };
  if (move === 'next') return Math.min(at + 1, last);
  if (move === 'back') return Math.max(at - 1, 0);
  if (move === 'start') return 0;
  if (move === 'end') return last;
  if (move === 'over') return firstAfter((event) => depth(event) <= depth(at));
  if (move === 'out') return firstAfter((event) => depth(event) < depth(at));
  return at;
}

/**
 * The first step after at on the line at place, as run to the cursor
 * reaches it: its event; 'later' where none of the steps kept after at is
 * on that line, 'never' where no code of the build starts on it (a brace
 * that the WebAssembly code has no statement for, a comment, an empty line).
 * @param {import('../worker/line_recorder.js').LineRecording} recording
 * @param {number} at
 * @param {import('./recording.js').SourcePlace} place
 * @returns {number | 'later' | 'never'}
 */
export function nextStepOnLine({ map, sites }, at, place) {
  const onLine = new Set();
  map.sites.forEach((site, index) => { if (site.file === place.file && site.line === place.line) onLine.add(index); });
  if (!onLine.size) return 'never';
  for (let event = at + 1; event < sites.length; event++) if (onLine.has(sites[event])) return event;
  return 'later';
}

/**
 * Where a pointer's value points, among the arrays of the frames: the
 * array's name, its function's, and the cell; null where it points into none.
 * @param {StepFrame[]} frames
 * @param {number} address
 * @returns {{ array: string, function: string, cell: number } | null}
 */
export function arrayPointedAt(frames, address) {
  for (const frame of frames) {
    for (const variable of frame.variables) {
      const { type } = variable;
      if (type.kind !== 'array' || variable.address === undefined) continue;
      const cellSize = type.size / type.cells;
      if (address >= variable.address && address < variable.address + type.size && (address - variable.address) % cellSize === 0) {
        return { array: variable.name, function: frame.function, cell: (address - variable.address) / cellSize };
      }
    }
  }
  return null;
}

/**
 * A variable's value in words: a number, a bool, a character, a pointer
 * to a function as its table's entry and the function it holds, a pointer
 * into an array as that array's cell, an array as its cells; "not set yet"
 * before its declaration's line has run.
 * @param {StepVariable} variable
 * @param {{ frames: StepFrame[], table: string[] }} context the step's frames, and the function of each table entry
 */
export function valueWords(variable, { frames, table }) {
  if (!variable.set) return 'not set yet';
  const { type } = variable;
  const cells = arrayCells(variable);
  if (cells) return cells.join(', ');
  const value = integerValue(variable);
  if (value === null) return type.kind === 'reference' ? `refers to memory at ${variable.words[0] >>> 0}` : 'not shown';
  if (type.kind === 'integer' && type.boolean) return value ? 'true' : 'false';
  if (type.kind === 'integer' && type.character && value >= 32 && value < 127) return `${value} ('${String.fromCharCode(value)}')`;
  if (type.kind !== 'pointer') return String(value);
  if (value === 0) return 'nullptr';
  if (type.function) return table[value] ? `entry ${value}: ${table[value]}` : `entry ${value}`;
  const pointed = arrayPointedAt(frames, value);
  return pointed ? `&${pointed.array}[${pointed.cell}] (in ${pointed.function})` : `memory at ${value}`;
}

/**
 * What a step says in words: where it is, and what changed since the step
 * before ("j = 3"), of the variables in scope.
 * @param {StepFrame[]} frames
 * @param {string[]} table
 */
export function stepWords(frames, table) {
  const top = frames[frames.length - 1];
  if (!top) return { where: '', changed: '' };
  const where = `${top.file}, line ${top.line}`;
  const changed = frames.flatMap((frame) => frame.variables.filter((variable) => variable.changed && variable.inScope)
    .map((variable) => `${variable.name} = ${valueWords(variable, { frames, table })}`));
  return { where, changed: changed.join(', ') };
}

// The value of an index as the line writes it: integer literals and the
// frame's integer variables, added and subtracted; null for anything else.
function indexValue(expression, variables) {
  const written = expression.replace(/\s+/g, '');
  if (!/^[+-]?\w+(?:[+-]\w+)*$/.test(written)) return null;
  let sum = 0;
  for (const term of written.split(/(?=[+-])/)) {
    const sign = term.startsWith('-') ? -1 : 1;
    const name = term.replace(/^[+-]/, '');
    const variable = variables.find((each) => each.name === name && each.inScope && each.set);
    const value = /^\d+$/.test(name) ? Number(name) : variable && variable.type.kind === 'integer' ? integerValue(variable) : null;
    if (value === null) return null;
    sum += sign * value;
  }
  return sum;
}

/**
 * The cells that the current line names by index, as it writes them
 * (`data[j]`, `data[j + 1]`): each by the array that holds it (its
 * frame's function and its name), its cell, and its name on the line.
 * Only an index of literals and the frame's integers, added and
 * subtracted, is read.
 * @param {StepFrame[]} frames
 * @param {string} lineText the current line, as its file holds it
 * @returns {{ function: string, array: string, cell: number, name: string }[]}
 */
export function cellsOnLine(frames, lineText) {
  const top = frames[frames.length - 1];
  if (!top) return [];
  const named = [];
  for (const [, base, index] of lineText.matchAll(/\b([A-Za-z_]\w*)\s*\[\s*([^[\]]+?)\s*\]/g)) {
    const variable = top.variables.find((each) => each.name === base && each.inScope && each.set);
    const value = variable && indexValue(index, top.variables);
    if (!variable || value === null || value === undefined) continue;
    const start = variable.type.kind === 'array'
      ? { function: top.function, array: variable.name, cell: 0 }
      : variable.type.kind === 'pointer' && !variable.type.function ? arrayPointedAt(frames, integerValue(variable) ?? 0) : null;
    if (!start) continue;
    const array = frames.find((frame) => frame.function === start.function)?.variables.find((each) => each.name === start.array);
    const cell = start.cell + value;
    if (array?.type.kind !== 'array' || cell < 0 || cell >= array.type.cells) continue;
    named.push({ function: start.function, array: start.array, cell, name: `${base}[${index.trim()}]` });
  }
  return named;
}
