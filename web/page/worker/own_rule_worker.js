// The learner's Worker: the only place where Clang runs and where the
// learner's compiled code is called, so that neither can stop the page.
// It is asked, by messages of the page's own_rule_client.js:
//   { id, program, source, chosen, values }: compile source and sort values
//   with the program's compiled sort, handing it the chosen function (or
//   the one the source plainly defines);
//   { id, version: { program, files } }: compile the learner's version of
//   a program and start it;
//   { id, versionInput: { text, ended } }: give the running version more
//   input;
//   { id, versionSort: { program, files, values, rule } }: sort values with
//   the version's build of files and its rule of that name;
//   { id, lineRecording: { program, files, input, ended } }: record each
//   line that a run of the version (files), or of the original (files
//   null), makes on the input its console's run was given;
//   { id, prepare: { path } }: the learner began to change a file (path,
//   of a version; null, the rule): fetch the compiler, and that file's
//   preamble, while they type;
//   { id, exercise: { exercise, answer } }: check the learner's answer to
//   the exercise against its reference (exercise_check.js);
// a request for the learner's rule that holds versionFiles (a version's files)
// sorts with that version's build. It answers { id, progress } while the
// compiler is fetched, then { id, compiled, recording } (the recording null
// where nothing ran), { id, version, run } or { id, run }, { id, recording },
// { id, check }, { id, stop } or { id, version } (version_work.js),
// { id, lines }, { id, prepared } once
// the compiler has come, or { id, failure } where the page itself failed.
// The work is program_uses.js's and version_work.js's; this only carries
// the messages.
import { createSiteFiles } from '../core/site_files.js';
import { createPrograms } from '../core/programs.js';
import { createRuleSorting } from '../core/program_uses.js';
import { throttledProgress } from '../core/progress_reports.js';
import { createRuleCompiler } from './rule_compiler.js';
import { instantiateRule } from './learner_rule.js';
import { compilerCache, compilerFetch } from './compiler_transfer.js';
import { createPreambleTransfer } from './preamble_transfer.js';
import { createVersionCompiler, unitsToCompile } from './version_compiler.js';
import { createVersionWork } from './version_work.js';
import { createExerciseCheck } from './exercise_check.js';

const files = createSiteFiles();
/** @type {Promise<{ learners: ReturnType<typeof createRuleSorting>, references: ReturnType<typeof createRuleSorting> }> | null} */
let sortings = null;
const scope = /** @type {DedicatedWorkerGlobalScope} */ (/** @type {unknown} */ (self));
// Who hears of the compiler's bytes as they come: the request being
// answered; and the last that was told, which a request that comes while
// they come hears at once, wherever their fetch was started.
let hearsProgress = (report) => { void report; };
/** @type {import('../core/progress_reports.js').ProgressReport | null} */
let fetchedSoFar = null;
const fetchProgress = (report) => {
  fetchedSoFar = report;
  hearsProgress(report);
};

const fetchFile = scope.fetch.bind(scope);

// The compiler's bundle fetches its files with the Worker's fetch, made
// here the one that fetches them compressed and keeps them; they are
// fetched once, for the rule and the versions alike, whichever asks first.
/** @type {Promise<any> | null} */
let fetchedToolchain = null;
function toolchain() {
  fetchedToolchain ??= compilerFetch({ base: new URL('./clang/', import.meta.url), fetchFile, onProgress: () => fetchProgress })
    .then((fetchCompilerFile) => {
      scope.fetch = fetchCompilerFile;
      return import(new URL('./clang/bundle.js', import.meta.url).href);
    })
    .then(async (tools) => {
      await tools.runClang(null, {}, { fetchProgress: () => {} });
      return tools;
    });
  fetchedToolchain.catch(() => { fetchedToolchain = null; });
  return fetchedToolchain;
}

const preambles = createPreambleTransfer({
  base: new URL('./versions/', import.meta.url),
  fetchFile,
  cache: () => files.json('clang/transfer.json').then(({ version }) => compilerCache(version)),
});

// The learner's rules and the exercises' references are sorted apart, with
// one compiler: each keeps its own last compile, so that a check compiles
// the reference once, however often the learner checks.
function ruleSortings() {
  const made = sortings ?? Promise.all([files.text('source/sorting/exchange_sort.hpp'), files.bytes('rule_guard.o')])
    .then(([header, guardObject]) => {
      const parts = {
        programs: createPrograms(files),
        compiler: createRuleCompiler({
          toolchain,
          files: { 'exchange_sort.hpp': header },
          guardObject,
          toolchainCountsFetch: false,
        }),
        instantiateRule,
        versionPrograms: async (program, versionFiles) => (await versionWork()).programsOf(program, versionFiles),
      };
      return { learners: createRuleSorting(parts), references: createRuleSorting(parts) };
    });
  made.catch(() => { sortings = null; });
  sortings = made;
  return made;
}

/** @type {Promise<ReturnType<typeof createVersionWork>> | null} */
let versions = null;
function versionWork() {
  const made = versions ?? files.bytes('rule_guard.o')
    .then((guardObject) => createVersionWork({
      compiler: createVersionCompiler({
        toolchain,
        originalObject: (path) => files.bytes(`versions/${path.replace(/\.[^./]+$/, '.o')}`),
        guardObject,
        toolchainCountsFetch: false,
        preambleOf: preambles.arrived,
      }),
      originalText: (path) => files.text(`source/${path}`),
      // The build for the line view is fetched only once the learner opens it.
      originalLines: async (program) => {
        const [wasm, listed] = await Promise.all([files.bytes(`versions/lines/${program}.wasm`), files.json('sources.json')]);
        const paths = listed[program] ?? [];
        const texts = await Promise.all(paths.map((path) => files.text(`source/${path}`)));
        return { wasm, files: Object.fromEntries(paths.map((path, index) => [path, texts[index]])) };
      },
    }));
  made.catch(() => { versions = null; });
  versions = made;
  return made;
}

/** @type {Promise<ReturnType<typeof createExerciseCheck>> | null} */
let exerciseCheck = null;
function checkOfExercises() {
  const programFiles = async (program) => {
    const listed = (await files.json('sources.json'))[program] ?? [];
    const texts = await Promise.all(listed.map((path) => files.text(`source/${path}`)));
    return Object.fromEntries(listed.map((path, index) => [path, texts[index]]));
  };
  const made = exerciseCheck ?? Promise.all([ruleSortings(), versionWork()])
    .then(([{ learners, references }, work]) => createExerciseCheck({ ruleSorting: learners, referenceSorting: references, versionWork: work, programFiles }));
  made.catch(() => { exerciseCheck = null; });
  exerciseCheck = made;
  return made;
}

// A version's run is bounded by the meter inside it: the page's limit on
// a run counts from here, as from the end of a compile.
// A version that came from a link or the storage was not typed: its
// changed files' preambles are fetched from its first compile on.
async function versionAnswer(request, report) {
  const work = await versionWork();
  if (request.version) {
    const paths = Object.keys(request.version.files);
    const originals = await Promise.all(paths.map((path) => files.text(`source/${path}`).catch(() => null)));
    const compared = Object.fromEntries(paths.map((path, index) => [path, originals[index] ?? request.version.files[path]]));
    for (const path of unitsToCompile(request.version.files, compared)) preambles.fetchFor(path).catch(() => {});
    return work.compileAndStart(request.version, report);
  }
  if (request.versionSort) return work.sortNumbers(request.versionSort, report);
  if (request.lineRecording) return work.recordLines(request.lineRecording, report);
  report({ stage: 'run', done: 0, total: 1 });
  return { run: work.answer(request.versionInput) };
}

// While the learner types: the compiler, and the preamble of the file
// typed in, where it is a version's, fetched at once and side by side.
async function prepare({ path }) {
  if (path) preambles.fetchFor(path).catch(() => {});
  await toolchain();
  return { prepared: true };
}

scope.addEventListener('message', async ({ data: request }) => {
  // The bytes come in thousands of pieces: the page hears of them a few
  // times a second, which leaves it time to draw.
  const progress = throttledProgress((stage) => scope.postMessage({ id: request.id, progress: stage }));
  // What the learner typed while a compile waits takes none of its bar.
  if (!request.prepare) {
    hearsProgress = progress.report;
    if (fetchedSoFar && fetchedSoFar.done < fetchedSoFar.total) progress.report(fetchedSoFar);
  }
  let answer;
  try {
    if (request.prepare) answer = await prepare(request.prepare);
    else if (request.exercise) {
      const check = await checkOfExercises();
      answer = { check: await check(request.exercise.exercise, request.exercise.answer, progress.report) };
    } else {
      answer = request.version || request.versionInput || request.versionSort || request.lineRecording
        ? await versionAnswer(request, progress.report)
        : await (await ruleSortings()).learners(request, progress.report);
    }
  } catch (failure) {
    answer = { failure: failure instanceof Error ? failure.message : String(failure) };
  }
  progress.stop();
  scope.postMessage({ id: request.id, ...answer });
});
