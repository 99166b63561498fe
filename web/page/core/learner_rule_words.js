// What the page and the learner's Worker both say of the learner's rule:
// the name of the file it is compiled as, how much of it is compiled, and
// the sentences for a compile that made no rule and for a sort that a call
// of it stopped.

/** The file that the learner's rule is compiled as, and its pane's name. */
export const learnerFile = 'your_rule.cpp';

/** The most bytes of the learner's file that are compiled. */
export const learnerFileLimit = 64 * 1024;

// Where in the learner's file a call stopped, or "" where the page could not tell.
const onLine = (place) => (place ? `, on line ${place.line} of ${place.file}` : '');

/**
 * What is said of a sort that a call of the rule named name stopped: the
 * call, why, and the line where the compiled code was, where it knows.
 * @param {string} name
 * @param {import('./recording.js').StoppedCall} stopped
 */
export function stopSentence(name, { left, right, error, place }) {
  const call = `${name}(${left}, ${right})`;
  const where = onLine(place);
  if (error.kind === 'steps') return `${name} did not return: ${error.words}, in the call ${call}${where}.`;
  if (error.kind === 'undefined') return `Undefined behaviour in ${call}${where}: ${error.words}.`;
  return `${call} trapped${where}: ${error.words}.`;
}

/**
 * What is said where a global's initialiser stopped before the rule was
 * first called; global is null where the page could not tell which.
 * @param {{ global: string | null, error: import('./recording.js').StopReason }} stopped
 */
export function initialiserSentence({ global, error }) {
  const whose = global ? `the global ${global}'s initialiser` : 'the initialiser of a global';
  const Whose = `${whose[0].toUpperCase()}${whose.slice(1)}`;
  const where = onLine(error.line ? { file: learnerFile, line: error.line } : undefined);
  const outcome = 'so the rule was never called.';
  if (error.kind === 'steps') return `${Whose} did not finish: ${error.words}${where}, ${outcome}`;
  if (error.kind === 'undefined') return `Undefined behaviour in ${whose}${where}: ${error.words}, ${outcome}`;
  return `${Whose} trapped${where}: ${error.words}, ${outcome}`;
}

/**
 * What is said of a compile that made no rule to sort with: the problem,
 * or how many errors Clang found.
 * @param {{ problem?: string, errorCount?: number, errors?: { kind: string }[] }} compiled
 */
export function nothingRanSentence(compiled) {
  const errorCount = compiled.errorCount ?? (compiled.errors || []).filter((each) => each.kind === 'error').length;
  if (compiled.problem) return compiled.problem;
  return errorCount
    ? `Clang found ${errorCount} error${errorCount === 1 ? '' : 's'}: nothing ran.`
    : 'Clang did not make the rule, as it says below: nothing ran.';
}
