// Where a learner's run first parts from the reference's, in the words of
// the call view: the call at which the rule answered otherwise, or the
// sort compared other cells, or made more calls than the reference; the
// cell that the sort left otherwise; the line that a run wrote otherwise.
// Plain data in, plain data out: no DOM, so that the learner's Worker, the
// build and the tests all say it alike.

/**
 * @typedef {import('./recording.js').SortRecording} SortRecording
 *
 * The first difference: what is said, and where the call view opens (the
 * step, from 0, of the learner's recording; null where it has none to
 * show), with both arrays there, and at a call the left cell each compared.
 * @typedef {{ words: string, step: number | null, yours: number[] | null, reference: number[] | null,
 *   compared?: { yours: number, reference: number } }} Difference
 *
 * What a run of a version wrote, by stream, and how it ended.
 * @typedef {{ stdout: string, stderr: string, exitStatus: number | null }} RunOutput
 */

const called = (rule, { left, right }) => `${rule}(${left}, ${right})`;
const times = (count) => (count === 1 ? 'once' : `${count} times`);

// The first cell where two arrays differ, or -1.
const firstUnequal = (one, other) => {
  for (let index = 0; index < Math.max(one.length, other.length); index++) {
    if (one[index] !== other[index]) return index;
  }
  return -1;
};

// The first call at which the two sorts part: other numbers compared,
// the same numbers in other cells (which only a version of the sort can
// make: the recorder reads its cells from the sort's frame), or another
// answer given (the sort asks only whether it is 0).
function callDifference(yours, reference) {
  const shared = Math.min(yours.steps.length, reference.steps.length);
  for (let index = 0; index < shared; index++) {
    const mine = yours.steps[index];
    const theirs = reference.steps[index];
    const at = { step: index, yours: mine.before, reference: theirs.before, compared: { yours: mine.position, reference: theirs.position } };
    if (mine.left !== theirs.left || mine.right !== theirs.right) {
      return { ...at, words: `call ${index + 1}: yours called ${called(yours.rule, mine)}, the reference ${called(reference.rule, theirs)}` };
    }
    if (mine.position !== theirs.position) {
      return { ...at, words: `call ${index + 1}, ${called(yours.rule, mine)}: yours compared cells ${mine.position} and ${mine.position + 1}, `
        + `the reference cells ${theirs.position} and ${theirs.position + 1}` };
    }
    if ((mine.result !== 0) !== (theirs.result !== 0)) {
      return { ...at, words: `call ${index + 1}, ${called(yours.rule, mine)}: yours returned ${mine.result}, the reference ${theirs.result}` };
    }
  }
  if (yours.steps.length > shared) {
    const extra = yours.steps[shared];
    return { step: shared, yours: extra.before, reference: reference.final,
      words: `call ${shared + 1}: yours called ${called(yours.rule, extra)}, where the reference had finished after ${shared} calls` };
  }
  if (reference.steps.length > shared) {
    const missed = reference.steps[shared];
    return { step: shared ? shared - 1 : null, yours: yours.final, reference: missed.before,
      words: `yours finished after ${shared} calls, where the reference made call ${shared + 1}, ${called(reference.rule, missed)}` };
  }
  return null;
}

function rowDifference(yours, reference) {
  const cell = firstUnequal(yours.final, reference.final);
  if (cell < 0) return null;
  const last = yours.steps.length ? yours.steps.length - 1 : null;
  return { step: last, yours: yours.final, reference: reference.final,
    words: `after the sort, cell ${cell}: yours holds ${yours.final[cell]}, the reference ${reference.final[cell]}` };
}

/**
 * The first difference between two sorts that both finished, or null where
 * they agree: on each call, then on the rows (agree: 'calls'), or on the
 * rows alone; and, with the limit, on making no more calls than the
 * reference.
 * @param {SortRecording} yours
 * @param {SortRecording} reference
 * @param {{ agree: 'calls' | 'rows', limit?: 'reference calls' }} exercise
 * @returns {Difference | null}
 */
export function sortDifference(yours, reference, { agree, limit }) {
  const difference = (agree === 'calls' && callDifference(yours, reference)) || rowDifference(yours, reference);
  if (difference) return difference;
  const [mine, theirs] = [yours.steps.length, reference.steps.length];
  if (limit === 'reference calls' && mine > theirs) {
    return { step: theirs, yours: yours.steps[theirs].before, reference: reference.final,
      words: `the rows agree, but yours called ${yours.rule} ${times(mine)}, the reference ${times(theirs)}: no more calls than the reference's are asked for` };
  }
  return null;
}

// The first line where two texts differ, said of the stream named.
function lineDifference(yours, reference, stream) {
  if (yours === reference) return null;
  const [mine, theirs] = [yours.split('\n'), reference.split('\n')];
  let line = 0;
  while (mine[line] === theirs[line]) line++;
  const said = (lines) => (line < lines.length ? JSON.stringify(lines[line]) : 'nothing more');
  return { step: null, yours: null, reference: null,
    words: `line ${line + 1} of ${stream}: yours wrote ${said(mine)}, the reference ${said(theirs)}` };
}

/**
 * The first difference between what two runs wrote (standard output, then
 * standard error) and how they ended, or null where they agree.
 * @param {RunOutput} yours
 * @param {RunOutput} reference
 * @returns {Difference | null}
 */
export function outputDifference(yours, reference) {
  const difference = lineDifference(yours.stdout, reference.stdout, 'the output')
    || lineDifference(yours.stderr, reference.stderr, 'standard error');
  if (difference) return difference;
  if (yours.exitStatus !== reference.exitStatus) {
    return { step: null, yours: null, reference: null,
      words: `yours ended with the status ${yours.exitStatus}, the reference with ${reference.exitStatus}` };
  }
  return null;
}

/**
 * A set, in the words that name it: "the numbers 3 9 -4" or "the input
 * "0\n3\n"".
 * @param {number[] | string} set
 */
export const setWords = (set) => (typeof set === 'string' ? `the input ${JSON.stringify(set)}` : `the numbers ${set.join(' ')}`);
