// The steps of a compile in the learner's Worker, as its progress reports
// name them (progress_reports.js): each file Clang compiles, by its name;
// the link, 'link'; the step meter put into the linked module, 'meter';
// and what the page says of each, as it runs and where the compile's time
// limit stopped it. No DOM: it runs in the page, the Worker and under node.

/** The step of a compile that links its objects. */
export const linkStep = 'link';
/** The step of a compile that puts the step meter into the linked module (worker/step_meter.js). */
export const meterStep = 'meter';

/**
 * The step, named as a part of a sentence: the file's name, "the link" or
 * "the step meter".
 * @param {string} step a file's name, linkStep or meterStep
 */
export function compileStepName(step) {
  if (step === linkStep) return 'the link';
  if (step === meterStep) return 'the step meter';
  return step;
}

/**
 * What the compile is doing at step, as the page shows it while it runs.
 * @param {string} step a file's name, linkStep or meterStep
 */
export function compileStepWords(step) {
  if (step === linkStep) return 'Linking…';
  if (step === meterStep) return 'Putting in the step meter…';
  return `Compiling ${step}…`;
}

/**
 * The sentence for a compile that the page stopped at its time limit.
 * @param {string | null} step the step it was on, or null where none was told
 * @param {number} limit the compile's limit, in ms
 */
export function compileStoppedSentence(step, limit) {
  const seconds = `${limit / 1000} s`;
  if (step === linkStep) return `wasm-ld took more than ${seconds} to link, so the page stopped it.`;
  if (step === meterStep) return `Putting in the step meter took more than ${seconds}, so the page stopped it.`;
  if (step) return `Clang took more than ${seconds} on ${step}, so the page stopped it.`;
  return `The compile took more than ${seconds}, so the page stopped it.`;
}

/**
 * The sentence for a version's compile that the learner stopped.
 * @param {string | null} step the step it was on, or null where none was told
 */
export function compileStoppedByLearnerSentence(step) {
  if (step === linkStep) return 'You stopped your version\'s compile while wasm-ld linked it.';
  if (step === meterStep) return 'You stopped your version\'s compile while the step meter was put in.';
  if (step) return `You stopped your version's compile while Clang compiled ${step}.`;
  return 'You stopped your version\'s compile.';
}
