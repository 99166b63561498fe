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
import { hookedVersion } from './line_hooks.js';
import { recordLines } from './line_recorder.js';
import { compiledName } from './version_compiler.js';
import { functionNamesOf, sectionsOf, tableEntries } from './wasm_reader.js';

/**
 * What one run tells the page: the text it wrote that is new, by stream,
 * in order, and how it ended.
 * @typedef {{ output: { fd: number, text: string }[], waiting: boolean, exitStatus: number | null,
 *   stop: import('./version_run.js').VersionStop | null,
 *   recording: import('../core/recording.js').Recording | null, seen: number, watched: boolean }} RunAnswer
 *   recording: what the page's recorder saw of the calls so far, where watched (the page knows the
 *   program); seen: the calls through the entries it watches, recorded or not
 */

// A version compiled: what Clang said, and the module's bytes where it
// linked (for the line view, where lines is set, with what its recorder needs).
const compilerOf = (compiler, originalText, lines = false) => async (program, files, onProgress) => {
  const paths = Object.keys(files);
  const texts = await Promise.all(paths.map((path) => originalText(path).catch(() => null)));
  const originals = Object.fromEntries(paths.flatMap((path, index) => (texts[index] === null ? [] : [[path, texts[index]]])));
  const compiled = await compiler.compile({ files, originals, exported: calledByThePage(program), lines }, onProgress);
  return {
    version: { ...compiled, wasm: undefined, codeLines: undefined, lineMap: undefined, linked: undefined },
    wasm: compiled.wasm ?? null, codeLines: compiled.codeLines, lineMap: compiled.lineMap,
  };
};

// The function that each entry of the module's table holds, by its plain name.
function tableNames(wasm) {
  const names = functionNamesOf(wasm, sectionsOf(wasm));
  return tableEntries(wasm).map((index) => (index === null ? '' : (names.get(index) ?? '').replace(/\(.*$/, '').split('::').pop() ?? ''));
}

// A build for the line view, ready to run: its module, names and lines.
async function lineBuild(wasm, codeLines, lineMap, files) {
  return {
    module: await WebAssembly.compile(wasm), names: functionNamesOf(wasm, sectionsOf(wasm)), codeLines, map: lineMap, files,
    table: tableNames(wasm),
  };
}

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

// The last build for the line view of each program, kept by its files:
// the learner's, compiled by compileForLines, or the original's (files
// null), from originalLines. Resolves to { build } or { version }.
function createLineBuilds(compileForLines, originalLines) {
  /** @type {Map<string, { key: string, build: Promise<any> }>} */
  const lineBuilds = new Map();

  // The build for the line view of files, or of the original where files is null.
  function lineBuildOf(program, files, onProgress) {
    const key = files ? JSON.stringify(Object.keys(files).sort().map((path) => [path, files[path]])) : '';
    const kept = lineBuilds.get(program);
    if (kept && kept.key === key) return kept.build;
    /** @type {Promise<{ build?: any, version?: any }>} */
    const build = files ? versionLineBuild(program, files, onProgress) : originalBuild(program);
    build.catch(() => lineBuilds.delete(program));
    lineBuilds.set(program, { key, build });
    return build;
  }

  async function versionLineBuild(program, files, onProgress) {
    const made = await compileForLines(program, files, onProgress);
    return made.wasm ? { build: await lineBuild(made.wasm, made.codeLines, made.lineMap, files) } : { version: made.version };
  }

  async function originalBuild(program) {
    if (!originalLines) throw new Error('the page has no build of the original for the line view');
    const { wasm, files } = await originalLines(program);
    const byName = new Map(Object.keys(files).map((path) => [compiledName(path), path]));
    const hooked = hookedVersion(wasm, (path) => byName.get(compiledName(path)) ?? null);
    if (!hooked) throw new Error(`the build of ${program} for the line view has no line to step through`);
    return { build: await lineBuild(hooked.wasm, hooked.codeLines, hooked.map, files) };
  }

  return lineBuildOf;
}

// What the page is told of a run of a version's session.
/** @returns {RunAnswer} */
const answerOf = (run, { take, watched }) => ({
  output: take(), waiting: run.waiting, exitStatus: run.exitStatus, stop: run.stop,
  recording: run.recording && { ...run.recording, build: 'version' }, seen: run.seen, watched,
});

/**
 * @param {{ compiler: ReturnType<typeof import('./version_compiler.js').createVersionCompiler>,
 *   originalText: (path: string) => Promise<string>, originalLines?: (program: string) =>
 *   Promise<{ wasm: Uint8Array, files: { [path: string]: string } }> }} parts originalText resolves to a
 *   file as the site has it; originalLines to the build's module of a program for the line view, as
 *   linked, and its files
 */
export function createVersionWork({ compiler, originalText, originalLines }) {
  /** @type {{ session: ReturnType<typeof createVersionSession>, take: () => RunAnswer['output'], watched: boolean } | null} */
  let current = null;

  const compile = compilerOf(compiler, originalText);
  const builds = createVersionBuilds({ compile });
  const lineBuildOf = createLineBuilds(compilerOf(compiler, originalText, true), originalLines);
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
     * Records each line that a run of the program makes on input, as the
     * console's run was given it: of the learner's files, or of the
     * original where files is null. Resolves to { lines } (the recording,
     * with table, the function of each entry of the module's table, and
     * stop, what stopped the run, or null), or { version } where the files
     * no longer link.
     * @param {{ program: string, files: { [path: string]: string } | null, input: string, ended: boolean }} request
     * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
     */
    async recordLines({ program, files, input, ended }, onProgress) {
      const built = await lineBuildOf(program, files, onProgress);
      if (!built.build) return { version: built.version };
      onProgress?.({ stage: 'run', done: 0, total: 1 });
      const { module, names, codeLines, map, table } = built.build;
      const { recording, run } = recordLines(module, {
        map, input: new TextEncoder().encode(input), ended, names, sources: built.build.files, codeLines,
      });
      return { lines: { ...recording, table, stop: run.stop } };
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
