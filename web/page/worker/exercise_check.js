// The check of a learner's answer to an exercise: the answer and the
// exercise's reference, each compiled as any compile of the page is (a
// rule by rule_compiler.js through the rule's sorting, a file as "Run your
// version" compiles it), each run through the same compiled code on each
// of the exercise's sets, and the runs compared (core/exercise_comparison.js).
// What did not compile, or stopped, is said as for any compile, and has
// not passed. No DOM: it runs in the learner's Worker, in the build and
// under node in the tests.
import { learnerFile, initialiserSentence, nothingRanSentence, stopSentence } from '../core/learner_rule_words.js';
import { compileFailureWords, versionStopSentence } from '../core/version_words.js';
import { outputDifference, setWords, sortDifference } from '../core/exercise_comparison.js';

/**
 * @typedef {import('../core/exercises.js').Exercise} Exercise
 *
 * What came of a check. passed on every set; or not, and then set is the
 * first set where it did not (from 0), and said says why in one sentence.
 * compiled is what Clang said of a rule, version what it said of a file,
 * where either did not compile; recording is the learner's run on that
 * set, where one was recorded; difference, where both ran to their end.
 * referenceFailed: the exercise's own reference did not pass its check.
 * @typedef {{ passed: boolean, sets: number, set?: number, said: string, compiled?: any, version?: any,
 *   recording?: import('../core/recording.js').Recording | null,
 *   difference?: import('../core/exercise_comparison.js').Difference, referenceFailed?: boolean,
 *   timings: { check: number } }} CheckResult
 *
 * One run on one set: what it made to compare (a sort's recording, or a
 * run's output), or why it made nothing (failed) with what Clang said.
 * @typedef {{ recording?: any, output?: import('../core/exercise_comparison.js').RunOutput,
 *   failed?: string, compiled?: any, version?: any }} SetRun
 */

// A rule compiled and handed to the program's compiled sort.
async function ruleRun(ruleSorting, program, source, values, onProgress) {
  const answer = await ruleSorting({ program, source, chosen: null, values }, onProgress);
  const { compiled, recording } = answer;
  if (!recording) {
    return { failed: answer.initialiserStopped ? initialiserSentence(answer.initialiserStopped) : nothingRanSentence(compiled), compiled };
  }
  if (recording.stopped) return { failed: stopSentence(recording.rule, recording.stopped), recording, compiled };
  return { recording, compiled };
}

// A version of the program's file, whose compiled sort the page hands
// the program's rule of that name.
async function versionSortRun(versionWork, files, { program, rule }, values, onProgress) {
  const answer = await versionWork.sortNumbers({ program, files, values, rule }, onProgress);
  if (answer.version) return { failed: compileFailureWords(answer.version), version: answer.version };
  if (answer.stop) return { failed: versionStopSentence(answer.stop) };
  return { recording: answer.recording };
}

// A version of the program's file, run from main on the set as its input.
async function versionOutputRun(versionWork, files, { program }, input, onProgress) {
  const answer = await versionWork.runOnInput({ program, files, input }, onProgress);
  if (answer.version) return { failed: compileFailureWords(answer.version), version: answer.version };
  const { run } = answer;
  if (run.stop) return { failed: versionStopSentence(run.stop), recording: run.recording };
  const written = (fd) => run.output.filter((each) => each.fd === fd).map((each) => each.text).join('');
  return { output: { stdout: written(1), stderr: written(2), exitStatus: run.exitStatus }, recording: run.recording };
}

/**
 * @param {{ ruleSorting: ReturnType<typeof import('../core/program_uses.js').createRuleSorting>,
 *   referenceSorting?: ReturnType<typeof import('../core/program_uses.js').createRuleSorting>,
 *   versionWork: ReturnType<typeof import('./version_work.js').createVersionWork>,
 *   programFiles: (program: string) => Promise<{ [path: string]: string }> }} parts the Worker's own:
 *   the rule's sorting (and another for the references, which keeps their last compile apart from the
 *   learner's), the versions' work, and each program's files as the site has them
 */
export function createExerciseCheck({ ruleSorting, referenceSorting = ruleSorting, versionWork, programFiles }) {
  /** @returns {(source: string, set: any, onProgress: Function) => Promise<SetRun>} */
  const runnerOf = (exercise, sorting) => {
    if (exercise.file === learnerFile) return (source, set, onProgress) => ruleRun(sorting, exercise.program, source, set, onProgress);
    // A version is the program's files with the one the exercise edits.
    const runVersion = exercise.agree === 'output' ? versionOutputRun : versionSortRun;
    return async (source, set, onProgress) => {
      const files = { ...await programFiles(exercise.program), [exercise.file]: source };
      return runVersion(versionWork, files, exercise, set, onProgress);
    };
  };

  // Each set in turn, up to the first that made nothing to compare: the
  // same source is compiled once, as each compile keeps its last.
  async function runSets(run, source, sets, onProgress) {
    const runs = [];
    for (const set of sets) {
      const made = await run(source, set, onProgress);
      runs.push(made);
      if (made.failed) break;
    }
    return runs;
  }

  /**
   * Checks answer, the learner's code for the exercise's file, against the
   * exercise's reference.
   * @param {Exercise} exercise
   * @param {string} answer
   * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} onProgress
   * @returns {Promise<CheckResult>}
   */
  return async function check(exercise, answer, onProgress) {
    const started = performance.now();
    const timings = () => ({ check: performance.now() - started });
    const { sets } = exercise;
    const yours = await runSets(runnerOf(exercise, ruleSorting), answer, sets, onProgress);
    const theirs = await runSets(runnerOf(exercise, referenceSorting), exercise.reference, sets, () => {});
    const referenceStop = theirs.findIndex((each) => each.failed);
    if (referenceStop >= 0) {
      return { passed: false, sets: sets.length, set: referenceStop, referenceFailed: true, timings: timings(),
        said: `The exercise's own reference did not pass on ${setWords(sets[referenceStop])}: ${theirs[referenceStop].failed}` };
    }
    for (const [index, mine] of yours.entries()) {
      const on = `On ${setWords(sets[index])}`;
      const shown = { sets: sets.length, set: index, recording: mine.recording ?? null, timings: timings() };
      if (mine.failed) {
        return { passed: false, ...shown, said: `${on}: ${mine.failed}`,
          ...(mine.compiled ? { compiled: mine.compiled } : {}), ...(mine.version ? { version: mine.version } : {}) };
      }
      const difference = mine.output
        ? outputDifference(mine.output, /** @type {any} */ (theirs[index].output))
        : sortDifference(mine.recording, theirs[index].recording, /** @type {any} */ (exercise));
      if (difference) return { passed: false, ...shown, said: `${on}, ${difference.words}.`, difference };
    }
    return { passed: true, sets: sets.length, timings: timings(),
      said: `Passed on every set: ${sets.length === 1 ? 'the one set' : `all ${sets.length} sets`} agree with the reference.` };
  };
}
