// The check of an exercise's answer (page/worker/exercise_check.js) under
// node, on a built site: the pinned Clang, the site's guard, programs and
// version objects, as the learner's Worker has them. The build's check of
// the shipped exercises and the node tests both make it here.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { createPrograms } from '../page/core/programs.js';
import { createRuleSorting } from '../page/core/program_uses.js';
import { createExerciseCheck } from '../page/worker/exercise_check.js';
import { instantiateRule } from '../page/worker/learner_rule.js';
import { createRuleCompiler } from '../page/worker/rule_compiler.js';
import { createVersionCompiler } from '../page/worker/version_compiler.js';
import { createVersionWork } from '../page/worker/version_work.js';

const require = createRequire(import.meta.url);
// Each instance of an Emscripten program listens to the process, under node.
process.setMaxListeners(64);

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/**
 * The check, made of the site built in site; sources is its sources.json,
 * and versionWork the versions' work that it runs them with.
 * @param {string} site
 */
export function nodeExerciseCheck(site) {
  const siteDir = path.resolve(site);
  const read = (file) => fs.readFileSync(path.join(siteDir, file));
  const text = (file) => read(file).toString('utf8');
  const siteFiles = {
    text: async (file) => text(file),
    json: async (file) => JSON.parse(text(file)),
    bytes: async (file) => new Uint8Array(read(file)),
    wasm: async (file) => WebAssembly.compile(read(file)),
    allInPage: () => false,
    programFactory: async (name) => require(path.join(siteDir, `${name}.js`)),
  };
  const toolchain = () => import(path.join(webDir, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js'));
  const guardObject = new Uint8Array(read('rule_guard.o'));
  /** @type {{ [program: string]: string[] }} */
  const sources = JSON.parse(text('sources.json'));
  const versionWork = createVersionWork({
    compiler: createVersionCompiler({
      toolchain,
      originalObject: async (file) => new Uint8Array(read(path.join('versions', file.replace(/\.cpp$/, '.o')))),
      guardObject,
    }),
    originalText: async (file) => text(path.join('source', file)),
  });
  const sortingParts = {
    programs: createPrograms(siteFiles),
    compiler: createRuleCompiler({ toolchain, files: { 'exchange_sort.hpp': text('source/sorting/exchange_sort.hpp') }, guardObject }),
    instantiateRule,
    versionPrograms: (program, files) => versionWork.programsOf(program, files),
  };
  const programFiles = async (program) => Object.fromEntries(sources[program].map((file) => [file, text(path.join('source', file))]));
  const check = createExerciseCheck({
    ruleSorting: createRuleSorting(sortingParts), referenceSorting: createRuleSorting(sortingParts), versionWork, programFiles,
  });
  return { check, sources, versionWork };
}
