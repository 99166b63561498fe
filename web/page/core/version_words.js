// What the page says of a learner's version as it runs: how it ended, and
// where it was stopped. No DOM: it runs in the page and under node.
import { withDigitGroups } from './digit_groups.js';

/**
 * What stopped a run of a version, in words, and where: the function it
 * was in, with its file and line where the version's sources define it, or
 * the line where undefined behaviour was met.
 * @typedef {{ kind: 'steps' | 'undefined' | 'output' | 'differs' | 'trap' | 'needs', words: string,
 *   place?: { file: string, line: number, function?: string } }} VersionStop
 */

/** The sentence for a run that did not begin with what was shown. */
const notTheSameTwice = 'Your version did not behave the same twice: run again from the start on the same input, '
  + 'it did not write what it had written before (it may read the clock, random numbers or memory it never set), '
  + 'so the page stopped it.';

/**
 * Where a stop was, in words: "in exchange_sort (sorting/exchange_sort.cpp,
 * line 34)", or "" where the page could not tell.
 * @param {{ file: string, line: number, function?: string } | undefined} place
 */
function placeWords(place) {
  if (!place) return '';
  const at = `${place.file}, line ${place.line}`;
  return place.function ? ` in ${place.function} (${at})` : ` at ${at}`;
}

/**
 * The sentence for a run of the version that was stopped.
 * @param {VersionStop} stop
 */
export function versionStopSentence(stop) {
  if (stop.kind === 'differs') return notTheSameTwice;
  if (stop.kind === 'needs') {
    return `Your version cannot run here: it imports ${stop.words}, which the page does not give it. `
      + 'The page gives a version only what WASI gives a program: its console, the clock and random numbers.';
  }
  const where = placeWords(stop.place);
  if (stop.kind === 'undefined') return `Undefined behaviour${where}: ${stop.words}.`;
  if (stop.kind === 'trap') return `Your version trapped${where}: ${stop.words}.`;
  return `Your version was stopped${where}: ${stop.words}.`;
}

/**
 * The status line for how a version's compile went, where it did not link.
 * @param {{ problem?: string, errorCount?: number }} version
 */
export function compileFailureWords({ problem, errorCount = 1 }) {
  if (problem) return `Your version was not run: ${problem}`;
  return `Your version did not compile: ${errorCount} ${errorCount === 1 ? 'error' : 'errors'}, marked in its files.`;
}

/**
 * What is said of a version's recording beyond its steps: the calls of its
 * sort that reached past its array's end, and those past the most that
 * are recorded; "" where there is nothing to say.
 * @param {import('./recording.js').Recording} recording
 */
export function recordingNotes(recording) {
  if (recording.kind !== 'sort') return '';
  let said = '';
  if (recording.outOfBounds?.length) {
    const [first] = recording.outOfBounds;
    const count = recording.outOfBounds.length;
    const times = count === 1 ? 'once' : `${count} times`;
    said += ` The sort compared its last cell, data[${first.position}], with the cell just past the array's end ${times}, `
      + `first after step ${first.afterStep}: ${recording.rule}(${first.left}, ${first.right}). Those calls are not among the steps.`;
  }
  if (recording.unrecorded) {
    said += ` The page recorded the first ${withDigitGroups(recording.steps.length)} calls of ${recording.rule}; `
      + `${withDigitGroups(recording.unrecorded)} more were made.`;
  }
  return said;
}

/**
 * What is said of a run of a version that the page watched and could not
 * record: that no call went through the entries it watches, or how many
 * did, where it could not find what they compared.
 * @param {number} seen the calls through the entries watched
 */
export function unrecordedWords(seen) {
  if (!seen) return ' The page recorded nothing of it: no call went through a table entry that it watches.';
  const calls = seen === 1 ? 'One call' : `${withDigitGroups(seen)} calls`;
  return ` ${calls} went through a table entry that the page watches, but the page could not find what `
    + `${seen === 1 ? 'it' : 'they'} compared where the sort's debug information says it keeps its array, so it shows no steps.`;
}
