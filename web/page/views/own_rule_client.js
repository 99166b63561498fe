// The page's side of the learner's Worker (worker/own_rule_worker.js), as
// core/worker_client.js keeps one: made at the first request, which is the
// learner's first keystroke in an editor at the soonest, so that nothing of
// the compiler is fetched before the learner begins to write, and let go
// when it fails, when the learner stops it, when a compile outlasts the
// compile's limit, or a sort or a run of the learner's version the run's,
// or after a few minutes unused.
import { createWorkerClient } from '../core/worker_client.js';

/**
 * How long Clang, wasm-ld and the step meter may work on one compile, the
 * compiler's fetch and load not counted: on a machine running seven times
 * as much work as it has cores, a rule that includes 22 of the heaviest
 * headers of the C++ library (<format>, <regex>, <chrono>, <iostream>…)
 * took 8 s, and a version whose two files include them all 15 s
 * (docs/compile-cost.md).
 */
export const compileLimit = 60000;

/**
 * How long a sort with the learner's rule, or a run of the learner's
 * version, may take, from the end of its compile: each is bounded by its
 * steps well within it.
 */
export const runLimit = 30000;

/** How long the Worker, with the compiler it holds (some hundreds of MB), may stand unused. */
export const idleLimit = 3 * 60 * 1000;

const client = createWorkerClient({
  // The Worker's bundle stands beside the page's in the site.
  makeWorker: () => new Worker(new URL('./own_rule_worker.js', import.meta.url), { type: 'module' }),
  compileLimit,
  runLimit,
  idleLimit,
});

/**
 * Resolves to the Worker's answer: { compiled, recording }, { failure }, or
 * { stopped } where the Worker was let go before it answered
 * (core/worker_client.js). With versionFiles, the sort is the build of
 * that version.
 * @param {{ program: string, source: string, chosen: string | null, values: number[],
 *   versionFiles?: { [path: string]: string } }} request
 * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
 *   hears of the compiler's loading, { stage: 'fetch' | 'compile', done, total }, of each step of
 *   the learner's compile, { stage: 'rule', step }, and of the sort's start, { stage: 'run' }
 */
export function compileAndSort(request, onProgress = () => {}) {
  return client.request(request, onProgress);
}

/**
 * Compiles the learner's version of a program and starts it: resolves to
 * { version, run } (worker/version_work.js), { failure }, or { stopped }.
 * @param {{ program: string, files: { [path: string]: string } }} version
 * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
 */
export function compileVersion(version, onProgress = () => {}) {
  return client.request({ version }, onProgress);
}

/**
 * Gives the running version more input, or its end: resolves to { run }
 * (null where no version runs in the Worker), { failure }, or { stopped }.
 * @param {{ text: string, ended: boolean }} versionInput
 */
export function answerVersion(versionInput) {
  return client.request({ versionInput });
}

// What the Worker standing now has been asked to fetch while the learner types.
const preparing = new Set();

/**
 * The learner typed in an editor: the compiler is fetched now, where it has
 * not been, and, at the first change of a version's file, its preamble, so
 * that a compile asked for later waits for neither. Each is asked once of
 * the Worker that stands; one made afresh is asked again.
 * @param {string | null} path the version's file, or null for the learner's rule
 */
export function prepareCompiler(path) {
  if (!client.standing) preparing.clear();
  const key = path ?? '';
  if (preparing.has(key)) return;
  preparing.add(key);
  client.request({ prepare: { path } });
}

/**
 * Sorts the learner's numbers with the build of a version's files and its
 * rule of that name: resolves to { recording }, { stop }, { version } where
 * the files no longer link (worker/version_work.js), { failure }, or
 * { stopped }.
 * @param {{ program: string, files: { [path: string]: string }, values: number[], rule: string }} versionSort
 */
export function sortWithVersion(versionSort) {
  return client.request({ versionSort });
}

/**
 * Checks the learner's answer to an exercise against its reference:
 * resolves to { check } (worker/exercise_check.js), { failure }, or
 * { stopped }.
 * @param {import('../core/exercises.js').Exercise} exercise
 * @param {string} answer
 * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
 */
export function checkExercise(exercise, answer, onProgress = () => {}) {
  return client.request({ exercise: { exercise, answer } }, onProgress);
}

/**
 * Records each line that a run of the program makes on the input that its
 * console's run was given: of the version's files, or of the original
 * where files is null. Resolves to { lines } (worker/line_recorder.js's
 * recording), { version } where the files no longer link, { failure }, or
 * { stopped }.
 * @param {{ program: string, files: { [path: string]: string } | null, input: string, ended: boolean }} lineRecording
 * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
 */
export function recordLines(lineRecording, onProgress = () => {}) {
  return client.request({ lineRecording }, onProgress);
}

/** Stops what the Worker is doing: it is let go, and a new one is made at the next request. */
export function stopCompile() {
  client.stop();
}
