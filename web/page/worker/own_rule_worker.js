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
// and answers { id, progress } while the compiler is fetched, then
// { id, compiled, recording } (the recording null where nothing ran),
// { id, version, run } or { id, run } (version_work.js), or { id, failure }
// where the page itself failed. The work is program_uses.js's and
// version_work.js's; this only carries the messages.
import { createSiteFiles } from '../core/site_files.js';
import { createPrograms } from '../core/programs.js';
import { createRuleSorting } from '../core/program_uses.js';
import { throttledProgress } from '../core/progress_reports.js';
import { createRuleCompiler } from './rule_compiler.js';
import { instantiateRule } from './learner_rule.js';
import { compilerFetch } from './compiler_transfer.js';
import { createVersionCompiler } from './version_compiler.js';
import { createVersionWork } from './version_work.js';

const files = createSiteFiles();
const toolchain = () => import(new URL('./clang/bundle.js', import.meta.url).href);
/** @type {Promise<ReturnType<typeof createRuleSorting>> | null} */
let sorting = null;
const scope = /** @type {DedicatedWorkerGlobalScope} */ (/** @type {unknown} */ (self));
// Who hears of the compiler's bytes as they come: the request being answered.
let hearsProgress = (report) => { void report; };

// The compiler's bundle fetches its files with the Worker's fetch, made
// here the one that fetches them compressed and keeps them.
async function useCompilerFetch() {
  const base = new URL('./clang/', import.meta.url);
  scope.fetch = await compilerFetch({ base, fetchFile: scope.fetch.bind(scope), onProgress: () => hearsProgress });
}

function ruleSorting() {
  const made = sorting ?? Promise.all([files.text('source/sorting/exchange_sort.hpp'), files.bytes('rule_guard.o'), useCompilerFetch()])
    .then(([header, guardObject]) => createRuleSorting({
      programs: createPrograms(files),
      compiler: createRuleCompiler({
        toolchain,
        files: { 'exchange_sort.hpp': header },
        guardObject,
        toolchainCountsFetch: false,
      }),
      instantiateRule,
    }));
  made.catch(() => { sorting = null; });
  sorting = made;
  return made;
}

/** @type {Promise<ReturnType<typeof createVersionWork>> | null} */
let versions = null;
function versionWork() {
  const made = versions ?? Promise.all([files.bytes('rule_guard.o'), useCompilerFetch()])
    .then(([guardObject]) => createVersionWork({
      compiler: createVersionCompiler({
        toolchain,
        originalObject: (path) => files.bytes(`versions/${path.replace(/\.[^./]+$/, '.o')}`),
        guardObject,
        toolchainCountsFetch: false,
      }),
      originalText: (path) => files.text(`source/${path}`),
    }));
  made.catch(() => { versions = null; });
  versions = made;
  return made;
}

// A version's run is bounded by the meter inside it: the page's limit on
// a run counts from here, as from the end of a compile.
async function versionAnswer(request, report) {
  const work = await versionWork();
  if (request.version) return work.compileAndStart(request.version, report);
  report({ stage: 'run', done: 0, total: 1 });
  return { run: work.answer(request.versionInput) };
}

scope.addEventListener('message', async ({ data: request }) => {
  // The bytes come in thousands of pieces: the page hears of them a few
  // times a second, which leaves it time to draw.
  const progress = throttledProgress((stage) => scope.postMessage({ id: request.id, progress: stage }));
  hearsProgress = progress.report;
  let answer;
  try {
    answer = request.version || request.versionInput
      ? await versionAnswer(request, progress.report)
      : await (await ruleSorting())(request, progress.report);
  } catch (failure) {
    answer = { failure: failure instanceof Error ? failure.message : String(failure) };
  }
  progress.stop();
  scope.postMessage({ id: request.id, ...answer });
});
