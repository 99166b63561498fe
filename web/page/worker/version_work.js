// What the learner's Worker does with a version of a program: compiles it
// (version_compiler.js), keeps the last build of each program that linked
// (version_builds.js), and runs the one last compiled in its session
// (version_session.js), which each line the learner types runs again; the
// page's own sorts run in a fresh instance of the build. Each recording
// made of a version says so (build: 'version'). No DOM: it runs in the
// learner's Worker, and under node in the tests.
import { watchRun } from '../core/call_recorder.js';
import { catalogued } from '../core/program_catalogue.js';
import { sortNumbers } from '../core/program_uses.js';
import { createVersionSession } from './version_session.js';
import { calledByThePage, createVersionBuilds, freshVersionInstance } from './version_builds.js';

/**
 * What one run tells the page: the text it wrote that is new, by stream,
 * in order, and how it ended.
 * @typedef {{ output: { fd: number, text: string }[], waiting: boolean, exitStatus: number | null,
 *   stop: import('./version_run.js').VersionStop | null,
 *   recording: import('../core/recording.js').Recording | null, seen: number, watched: boolean }} RunAnswer
 *   recording: what the page's recorder saw of the calls so far, where watched (the page knows the
 *   program); seen: the calls through the entries it watches, recorded or not
 */

// A version compiled: what Clang said, and the module's bytes where it linked.
const compilerOf = (compiler, originalText) => async (program, files, onProgress) => {
  const paths = Object.keys(files);
  const texts = await Promise.all(paths.map((path) => originalText(path).catch(() => null)));
  const originals = Object.fromEntries(paths.flatMap((path, index) => (texts[index] === null ? [] : [[path, texts[index]]])));
  const compiled = await compiler.compile({ files, originals, exported: calledByThePage(program) }, onProgress);
  return { version: { ...compiled, wasm: undefined, codeLines: undefined }, wasm: compiled.wasm ?? null, codeLines: compiled.codeLines };
};

// The build of the files as the page's programs (core/programs.js) are
// used: each sort in a fresh instance; what stopped the last one made
// is told by stopOf, or null where the version did not stop it.
/** @param {import('./version_builds.js').VersionBuild} build */
function buildPrograms(build) {
  /** @type {ReturnType<typeof freshVersionInstance> | null} */
  let last = null;
  return {
    freshInstance: async () => {
      last = freshVersionInstance(build);
      return last;
    },
    watchedLines: async () => ({ [build.program]: build.lines }),
    // A trap of the version's code, or its stack run out; any other error is the page's.
    stopOf: (thrown) => (last && (thrown instanceof WebAssembly.RuntimeError || thrown instanceof RangeError) ? last.stopOf(thrown) : null),
  };
}

// A session whose output is gathered as text for the next answer, each
// run watched by the page's recorder where the catalogue knows the program.
/** @param {import('./version_builds.js').VersionBuild} build */
function startSession({ program, module, names, files, lines, codeLines }) {
  const entry = catalogued(program);
  const decoders = { 1: new TextDecoder(), 2: new TextDecoder() };
  /** @type {RunAnswer['output']} */
  let output = [];
  const session = createVersionSession(module, {
    names,
    sources: files,
    codeLines,
    watch: entry ? () => watchRun(entry, module, lines, () => {}, 'version') : undefined,
    output(fd, bytes) {
      const text = decoders[fd].decode(bytes, { stream: true });
      const last = output[output.length - 1];
      if (last && last.fd === fd) last.text += text;
      else if (text) output.push({ fd, text });
      return 0;
    },
  });
  const take = () => {
    const taken = output;
    output = [];
    return taken;
  };
  return { session, take, watched: Boolean(entry) };
}

/**
 * @param {{ compiler: ReturnType<typeof import('./version_compiler.js').createVersionCompiler>,
 *   originalText: (path: string) => Promise<string> }} parts originalText resolves to a file as the
 *   site has it
 */
export function createVersionWork({ compiler, originalText }) {
  /** @type {{ session: ReturnType<typeof createVersionSession>, take: () => RunAnswer['output'], watched: boolean } | null} */
  let current = null;

  const compile = compilerOf(compiler, originalText);
  const builds = createVersionBuilds({ compile });

  /** @returns {RunAnswer} */
  const answerOf = (run, { take, watched }) => ({
    output: take(), waiting: run.waiting, exitStatus: run.exitStatus, stop: run.stop,
    recording: run.recording && { ...run.recording, build: 'version' }, seen: run.seen, watched,
  });

  return {
    /**
     * Compiles the version and, where it links, starts it: resolves to
     * { version } (what Clang said: errors, diagnostics, the files it
     * compiled, or a problem) and run, the first run's answer, or null.
     * @param {{ program: string, files: { [path: string]: string } }} request
     * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} onProgress
     */
    async compileAndStart({ program, files }, onProgress) {
      current = null;
      const { version, wasm, codeLines } = await compile(program, files, onProgress);
      if (!wasm) return { version, run: null };
      onProgress({ stage: 'run', done: 0, total: 1 });
      current = startSession(await builds.keep(program, files, wasm, codeLines));
      return { version, run: answerOf(current.session.run(), current) };
    },
    /**
     * Sorts the learner's numbers with the version's exchange_sort and its
     * rule of that name, in a fresh instance of the build of files (made
     * again where the Worker no longer holds it): resolves to { recording },
     * { stop } where the sort did not return, or { version } where the
     * files no longer link.
     * @param {{ program: string, files: { [path: string]: string }, values: number[], rule: string }} request
     * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
     */
    async sortNumbers({ program, files, values, rule }, onProgress) {
      const built = await builds.buildOf(program, files, onProgress);
      if (!built.build) return { version: built.version };
      onProgress?.({ stage: 'run', done: 0, total: 1 });
      const programs = buildPrograms(built.build);
      try {
        return { recording: { ...await sortNumbers(programs, program, values, rule), build: 'version' } };
      } catch (thrown) {
        const stop = programs.stopOf(thrown);
        if (!stop) throw thrown;
        return { stop };
      }
    },
    /**
     * Runs the build of files (made again where the Worker no longer holds
     * it) from its start on the whole of input, ended, in a session of its
     * own, so that the version running in the console goes on: resolves to
     * { run }, that run's answer, or { version } where the files do not link.
     * @param {{ program: string, files: { [path: string]: string }, input: string }} request
     * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
     */
    async runOnInput({ program, files, input }, onProgress) {
      const built = await builds.buildOf(program, files, onProgress);
      if (!built.build) return { version: built.version };
      onProgress?.({ stage: 'run', done: 0, total: 1 });
      const started = startSession(built.build);
      return { run: answerOf(started.session.end(new TextEncoder().encode(input)), started) };
    },
    /**
     * The build of files, as the page's programs are used, for a sort with
     * the learner's rule: resolves to { programs }, or { version } where the
     * files no longer link.
     * @param {string} program
     * @param {{ [path: string]: string }} files
     * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
     */
    async programsOf(program, files, onProgress) {
      const built = await builds.buildOf(program, files, onProgress);
      return built.build ? { programs: buildPrograms(built.build) } : { version: built.version };
    },
    /**
     * Gives the running version more input (text), or its end too (ended):
     * resolves to the run's answer, or null where no version runs here.
     * @param {{ text: string, ended: boolean }} input
     * @returns {RunAnswer | null}
     */
    answer({ text, ended }) {
      if (!current) return null;
      const bytes = new TextEncoder().encode(text);
      const run = ended ? current.session.end(bytes) : current.session.send(bytes);
      const answered = answerOf(run, current);
      if (!run.waiting) current = null;
      return answered;
    },
  };
}
