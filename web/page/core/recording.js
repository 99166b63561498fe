// What a recording of a program's calls is, and the only place where one is
// made: the recorder (call_recorder.js) hands what it saw to these, and the
// views read what they make. Plain data, so that it crosses from the
// learner's Worker to the page as it is.
import { sortSteps } from './sort_steps.js';

/**
 * @typedef {{ file: string, line: number }} SourcePlace
 *
 * @typedef {object} SortCall One call of the rule, as the recorder saw it.
 * @property {string} rule
 * @property {number} left
 * @property {number} right
 * @property {number} result
 * @property {number} [returnLine] the line of the learner's file whose return ran, where known
 * @property {number} [position] the left one of the two cells it compared, where the recorder found it
 *
 * @typedef {object} SortStep One call of the rule, with what it did to the array.
 * @property {number} pass counted from 1
 * @property {number} position the left one of the two cells compared, from 0
 * @property {number} left
 * @property {number} right
 * @property {number} result
 * @property {boolean} exchanged
 * @property {number} [returnLine] the line of the learner's file whose return ran, where known
 * @property {number[]} before the array at the call
 * @property {number[] | null} after the array after the step, or null where it was not seen
 * @property {number} comparisons calls so far, this one included
 * @property {number} exchanges exchanges so far, this one's included
 *
 * @typedef {object} SortLines The lines that a sort's steps mark.
 * @property {SourcePlace} [call] the call through the pointer
 * @property {SourcePlace} [rule] the rule's line
 * @property {SourcePlace} [exchange] the exchange
 * @property {SourcePlace} [pass] where the program passes the rule to the sort
 * @property {SourcePlace} [takes] the sort's parameter that holds the rule
 *
 * @typedef {{ kind: 'steps' | 'undefined' | 'trap', words: string, line?: number }} StopReason
 *   line: the line of the learner's file where it stopped, where known
 * @typedef {{ left: number, right: number, error: StopReason, place?: SourcePlace }} StoppedCall
 *
 * @typedef {object} SortRecording Every call that a sort made of its rule.
 * @property {'sort'} kind
 * @property {string} program
 * @property {string} rule the rule's name
 * @property {number} ruleSlot the function table index that the sort was handed
 * @property {'program' | 'page'} handedBy who handed the rule to the sort: the program in a run, or
 *   the page, which calls the compiled sort itself
 * @property {number} size
 * @property {number[]} initial
 * @property {number[] | null} final null where a call stopped the sort
 * @property {SortStep[]} steps
 * @property {SortLines | null} lines null where the build found none
 * @property {StoppedCall} [stopped] the call that did not return
 * @property {string} [source] the learner's file, for a rule of theirs
 * @property {'version'} [build] where the learner's version made it, not the site's build
 * @property {{ [step: string]: number }} [timings] how long each step of making it took, in ms
 * @property {number} [unrecorded] the calls of a learner's version past the most that are recorded
 * @property {{ afterStep: number, position: number, left: number, right: number }[]} [outOfBounds] the
 *   calls of a learner's version that compared the array's last cell with the one just past its end,
 *   left out of the steps: each after the step it followed
 *
 * @typedef {{ slot: number | null, name: string, tableIndex: number }} MenuEntry
 * @typedef {{ read: number, slot: number | null, name: string }} MenuCall
 * @typedef {{ call?: SourcePlace, loop?: SourcePlace, actions?: { [action: string]: SourcePlace } }} MenuLines
 *
 * @typedef {object} MenuRecording The menu's table and each call through it so far.
 * @property {'menu'} kind
 * @property {string} program
 * @property {MenuEntry[]} table by slot, as the run held it; empty where the table was not found in
 *   memory, and then each call's slot is null
 * @property {MenuCall[]} calls
 * @property {MenuLines | null} lines
 * @property {'outside' | 'no number' | null} [ended] how the loop ended, once the run has: with no call
 *   after the last number read and the exit status 0 ('outside'), or another status ('no number')
 * @property {number} [lastRead] the last number read, where the recorder found where the program keeps it
 *
 * @typedef {object} FixedRecording A sort whose comparison never leaves it: its rows alone.
 * @property {'fixed'} kind
 * @property {string} program
 * @property {number} size
 * @property {number[]} initial
 * @property {number[]} final
 * @property {{ compare?: SourcePlace, exchange?: SourcePlace } | null} lines
 *
 * @typedef {SortRecording | MenuRecording | FixedRecording} Recording
 */

/**
 * A sort's recording from its calls and the rows of the array: rows[k] as
 * it stood at call k, and the last as the sort left it (or as it stood
 * when stopped).
 * @param {{ program: string, rule: string, ruleSlot: number, handedBy: 'program' | 'page', calls: SortCall[],
 *   rows: (number[] | null)[], lines: SortLines | null, stopped?: StoppedCall | null, source?: string }} seen
 * @returns {SortRecording}
 */
export function sortRecording({ program, rule, ruleSlot, handedBy, calls, rows, lines, stopped = null, source }) {
  // The array is always seen at the first call, or before the sort.
  const first = /** @type {number[]} */ (rows[0]);
  const last = rows[rows.length - 1];
  /** @type {SortRecording} */
  const recording = {
    kind: 'sort',
    program,
    rule,
    ruleSlot,
    handedBy,
    size: first.length,
    initial: [...first],
    final: stopped || !last ? null : [...last],
    steps: sortSteps(calls, rows),
    lines,
  };
  if (stopped) recording.stopped = stopped;
  if (source !== undefined) recording.source = source;
  return recording;
}

/**
 * The same recording, with how long each step of making it took.
 * @param {SortRecording} recording
 * @param {{ [step: string]: number }} timings
 * @returns {SortRecording}
 */
export function withTimings(recording, timings) {
  return { ...recording, timings };
}

/**
 * @param {string} program
 * @param {MenuEntry[]} table
 * @param {MenuCall[]} calls
 * @param {MenuLines | null} lines
 * @param {{ ended?: MenuRecording['ended'], lastRead?: number }} [end] how the loop ended, once the run has
 * @returns {MenuRecording}
 */
export function menuRecording(program, table, calls, lines, { ended = null, lastRead } = {}) {
  /** @type {MenuRecording} */
  const recording = { kind: 'menu', program, table: table.map((entry) => ({ ...entry })), calls: [...calls], lines, ended };
  if (lastRead !== undefined) recording.lastRead = lastRead;
  return recording;
}

/**
 * @param {string} program
 * @param {number[]} initial
 * @param {number[]} final
 * @param {FixedRecording['lines']} lines
 * @returns {FixedRecording}
 */
export function fixedRecording(program, initial, final, lines) {
  return { kind: 'fixed', program, size: initial.length, initial, final, lines };
}
