// What the page does with a program, each written once: a run watched by
// the recorder, the learner's numbers sorted by the compiled sort, and the
// learner's rule compiled and handed to it. The console, the views, the
// learner's Worker and the tests call these with the site's programs
// (programs.js, made of site_files.js or of the tests' reader of the built
// site); each of them only adapts what comes in and goes out.
import { catalogued, programEntry } from './program_catalogue.js';
import { runMain, startProgram } from './programs.js';
import { recordSortIn, recordSortWithRuleIn, watchRun } from './call_recorder.js';
import { withTimings } from './recording.js';

/**
 * @typedef {import('./recording.js').Recording} Recording
 * @typedef {import('./recording.js').SortRecording} SortRecording
 *
 * How a watched run ended: the program's exit status and what was recorded
 * of its calls (null where nothing could be), or null where the run no
 * longer counted before main started.
 * @typedef {{ exitStatus: number, recording: Recording | null }} RunOutcome
 */

/** @typedef {ReturnType<typeof import('./programs.js').createPrograms>} Programs */

/**
 * What a sort the page calls itself needs of a build: a fresh instance of
 * the program, and the lines the views mark in its files. The site's
 * programs are one; a learner's version, in their Worker, another, whose
 * stopOf tells what of its own code stopped a sort (null where it did not).
 * @typedef {{ freshInstance: (name: string) => Promise<import('./programs.js').BareInstance>,
 *   watchedLines: () => Promise<{ [program: string]: any } | null>,
 *   stopOf?: (thrown: unknown) => import('./version_words.js').VersionStop | null }} SortBuild
 */

// The watch of a program whose calls nothing watches.
const unwatched = { prepare: (imports) => imports, attach() {}, recording: () => null };

async function linesOf(programs, name) {
  const lines = await programs.watchedLines();
  return (lines && lines[name]) || null;
}

/**
 * Runs the program from main to its end on streams (as run_streams.js makes
 * them), the recorder watching. onRecording hears a recording as it grows
 * (the menu's, after each call); isCurrent tells whether the run still
 * counts, and onRunning is told as main starts. A program that failed to
 * load, or crashed, rejects with what stopped it.
 * @param {Programs} programs
 * @param {string} name
 * @param {{ standardStreams: object, output: string }} streams
 * @param {{ onRecording?: (recording: Recording) => void, isCurrent?: () => boolean,
 *   onRunning?: () => void, startOptions?: object }} [hooks]
 * @returns {Promise<RunOutcome | null>}
 */
export async function watchedRun(programs, name, streams,
  { onRecording = () => {}, isCurrent = () => true, onRunning = () => {}, startOptions = {} } = {}) {
  const program = catalogued(name);
  const [factory, compiled, lines] = await Promise.all([programs.factory(name), programs.module(name), linesOf(programs, name)]);
  if (!isCurrent()) return null;
  const watch = program ? watchRun(program, compiled, lines, onRecording) : unwatched;
  const started = await startProgram(factory, compiled, { ...startOptions, standardStreams: streams.standardStreams }, watch);
  if (!isCurrent()) return null;
  onRunning();
  const exitStatus = await runMain(started);
  return { exitStatus, recording: watch.recording(streams.output, exitStatus) };
}

/**
 * The learner's numbers (2 to 20 signed 32-bit integers), sorted by the
 * program's compiled sort with its rule of that name, in a fresh instance.
 * @param {SortBuild} programs
 * @param {string} name
 * @param {number[]} values
 * @param {string} rule
 * @returns {Promise<SortRecording>}
 */
export async function sortNumbers(programs, name, values, rule) {
  const [fresh, lines] = await Promise.all([programs.freshInstance(name), linesOf(programs, name)]);
  return recordSortIn(programEntry(name), fresh, lines, values, rule);
}

/**
 * The numbers sorted by the program's compiled sort handed a rule it was
 * not built with (see recordSortWithRuleIn).
 * @param {SortBuild} programs
 * @param {string} name
 * @param {number[]} values
 * @param {import('./call_recorder.js').LearnerRule} rule
 * @returns {Promise<SortRecording>}
 */
export async function sortWithRule(programs, name, values, rule) {
  const [fresh, lines] = await Promise.all([programs.freshInstance(name), linesOf(programs, name)]);
  return recordSortWithRuleIn(programEntry(name), fresh, lines, values, rule);
}

/**
 * The learner's rule compiled, then handed to a program's compiled sort.
 * compiler is the learner's Worker's (rule_compiler.js) and instantiateRule
 * makes a compiled rule ready to be called (learner_rule.js): both are
 * handed in, as only the Worker runs Clang and the learner's code. The
 * last compile is kept: the same source with the same function chosen is
 * sorted again without a second one. A request that names a version's
 * files (versionFiles) sorts with the build of them that versionPrograms gives
 * (the learner's Worker keeps it): { programs } in the shape of the site's,
 * or { version }, what Clang said, where they no longer link.
 * @param {{ programs: Programs, compiler: { compile: Function },
 *   instantiateRule: (module: WebAssembly.Module, compiled: any, source: string) =>
 *   import('./call_recorder.js').LearnerRule & { initialiserStopped: any },
 *   versionPrograms?: (program: string, files: { [path: string]: string }) =>
 *   Promise<{ programs: SortBuild, version?: any } | { version: any, programs?: undefined }>}} parts
 */
export function createRuleSorting({ programs, compiler, instantiateRule, versionPrograms }) {
  /** @type {{ source: string, chosen: string | null, compiled: any, module: WebAssembly.Module | null } | null} */
  let lastCompile = null;

  /**
   * Resolves to what Clang made of source ({ problem }, { diagnostics,
   * errors } or the rule's functions and its compiled module, without the
   * module's bytes) and, where it made a rule, the recording of the sort;
   * with versionFiles, the version's build said as build: 'version', or
   * versionFailed, what Clang said of it, where it did not link, or
   * versionStop, where the version's own code stopped the sort.
   * @param {{ program: string, source: string, chosen: string | null, values: number[],
   *   versionFiles?: { [path: string]: string } }} request
   * @param {(progress: import('./progress_reports.js').ProgressReport) => void} onProgress hears of
   *   the compile's steps, and { stage: 'run' } as the sort begins
   */
  return async function compileAndSort({ program, source, chosen, values, versionFiles }, onProgress) {
    if (!lastCompile || lastCompile.source !== source || lastCompile.chosen !== chosen) {
      const compiled = await compiler.compile(source, chosen, onProgress);
      lastCompile = { source, chosen, compiled, module: compiled.wasm ? await WebAssembly.compile(compiled.wasm) : null };
    }
    const { compiled, module } = lastCompile;
    const answer = { ...compiled, wasm: undefined, codeLines: undefined };
    if (!module) return { compiled: answer, recording: null };
    onProgress({ stage: 'run', done: 0, total: 1 });
    const sortStarted = performance.now();
    const rule = instantiateRule(module, compiled, source);
    // A global whose initialiser did not finish leaves no rule to call.
    if (rule.initialiserStopped) return { compiled: answer, recording: null, initialiserStopped: rule.initialiserStopped };
    /** @type {SortBuild} */
    let sortedBy = programs;
    if (versionFiles && versionPrograms) {
      const built = await versionPrograms(program, versionFiles);
      if (!built.programs) return { compiled: answer, recording: null, versionFailed: built.version };
      sortedBy = built.programs;
    }
    let recording;
    try {
      recording = await sortWithRule(sortedBy, program, values, rule);
    } catch (thrown) {
      const versionStop = sortedBy.stopOf?.(thrown);
      if (!versionStop) throw thrown;
      return { compiled: answer, recording: null, versionStop };
    }
    const timed = withTimings(recording, { ...compiled.timings, sort: performance.now() - sortStarted });
    return { compiled: answer, recording: versionFiles ? { ...timed, build: 'version' } : timed };
  };
}
