// What the menu's view says of its recording, as plain data: the line of
// each call in the list, the line of how the loop ended, and the sentence
// and marks of the latest step. A call's slot is null where the recorder
// could not find menu_actions in memory.
import { withDigitGroups } from './digit_groups.js';

/** @typedef {import('./recording.js').MenuRecording} MenuRecording */

export function callWords(call) {
  if (call.slot === null) return `Read ${call.read}: the call through the table went to ${call.name}`;
  return `Read ${call.read}: menu_actions[${call.slot}](${call.read}) calls ${call.name}`;
}

// A count of function pointers in words, as the note reads it.
const countWords = ['no', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve'];
const countOf = (count) => countWords[count] ?? withDigitGroups(count);

/**
 * What the note above the table says of it: how many function pointers
 * the run's table holds, where the recorder found it, else no count.
 * @param {MenuRecording | null} recording
 */
export function tableNote(recording) {
  const count = recording?.table.length ?? 0;
  const holds = count
    ? `menu_actions holds ${countOf(count)} function ${count === 1 ? 'pointer' : 'pointers'}.`
    : 'menu_actions is a table of function pointers.';
  return `${holds} The number read is the slot; the loop calls whatever function it finds there.`;
}

/**
 * How the loop ended, as the list's last line, or null while it runs: the
 * number read last, where the recorder found it, else the slots of the
 * table the run held, else only that no call followed.
 * @param {MenuRecording} recording
 */
export function endWords(recording) {
  const noCall = 'the loop ends, and no call goes through the table';
  if (recording.ended === 'outside') {
    if (recording.lastRead !== undefined) return `Read ${recording.lastRead}: ${noCall}`;
    const count = recording.table.length;
    if (count > 1) return `Read a number outside 0 to ${count - 1}: ${noCall}`;
    return `After the last number read, ${noCall}`;
  }
  if (recording.ended === 'no number') return 'The read gave no number: the program ends, and no call goes through the table';
  return null;
}

// The latest call of the recording, or null before the first.
export function latestCall(recording) {
  return recording.calls.length ? recording.calls[recording.calls.length - 1] : null;
}

// The sentence about the latest call, as text parts: a string, or { code }.
export function latestCallSentence(recording) {
  const ended = endWords(recording);
  if (ended) return [`${ended}.`];
  const last = latestCall(recording);
  if (!last) return ['No call through the table yet.'];
  if (last.slot === null) return [`Read ${last.read}: the call through the table went to `, { code: last.name }, '.'];
  return [`Read ${last.read}, so the loop calls `, { code: `menu_actions[${last.slot}](${last.read})` },
    ', which is ', { code: last.name }, '.'];
}

// The source lines marked for the latest call: the call through the table
// and the line of the action that ran.
export function latestCallMarks(recording) {
  const lines = recording.lines || { actions: {} };
  if (recording.ended === 'outside') return [{ place: lines.loop, kind: 'call', label: 'the loop ends' }];
  const last = latestCall(recording);
  if (!last || recording.ended) return [];
  return [
    { place: lines.call, kind: 'call', label: last.slot === null ? 'the call' : `calls slot ${last.slot}` },
    { place: lines.actions && lines.actions[last.name], kind: 'rule', label: `${last.name} ran` },
  ];
}
