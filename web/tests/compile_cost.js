// What each stage of a compile in the learner's Worker costs as the code
// grows, under node: a rule, and a version's file, whose loop body is 100,
// 1,000 and 10,000 statements written by macros, each compiled as the page
// compiles it, with the time of each step the compilers report, and of
// the marked lines' finder; beside them native clang++ on the same files,
// where it is installed, whose own growth is the compiler's and not the
// page's. Run from web/tests after the web build:
//
//   node compile_cost.js [STATEMENTS...]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { siteDir } from './site_server.js';
import { pageModule, pinnedToolchain, siteVersionParts, webDir } from './built_site.js';

const repository = path.resolve(webDir, '..');
const counts = process.argv.slice(2).map(Number);
if (!counts.length) counts.push(100, 1000, 10000);

/**
 * A loop body of count statements, written by macros, as a learner may
 * write one: ten statements a macro, each macro ten of the one before.
 * @param {number} count a power of ten, from 10
 */
export function macroStatements(count) {
  const levels = Math.round(Math.log10(count));
  const macros = ['#define STATEMENTS_1 total += left ^ turn;'];
  for (let level = 1; level <= levels; level++) {
    macros.push(`#define STATEMENTS_${10 ** level} ${Array(10).fill(`STATEMENTS_${10 ** (level - 1)}`).join(' ')}`);
  }
  return { macros: macros.join('\n'), body: `STATEMENTS_${10 ** levels}` };
}

/** A rule whose loop body is count statements. */
export function largeRule(count) {
  const { macros, body } = macroStatements(count);
  return `${macros}\n\nint large_rule(int left, int right)\n{\n    int total = 0;\n`
    + `    for (int turn = 0; turn < 2; ++turn) {\n        ${body}\n    }\n    return total > right ? 1 : 0;\n}\n`;
}

const toolchain = pinnedToolchain;
const round = (ms) => Math.round(ms);

async function ruleCosts() {
  const { createRuleCompiler } = await pageModule('worker/rule_compiler.js');
  const compiler = createRuleCompiler({
    toolchain,
    files: { 'exchange_sort.hpp': fs.readFileSync(path.join(repository, 'sorting', 'exchange_sort.hpp'), 'utf8') },
    guardObject: fs.readFileSync(path.join(siteDir, 'rule_guard.o')),
  });
  await compiler.load();
  const rows = [];
  for (const count of counts) {
    const source = largeRule(count);
    const started = performance.now();
    const compiled = await compiler.compile(source, null);
    const whole = performance.now() - started;
    if (!compiled.wasm) throw new Error(`the rule of ${count} statements did not compile: ${compiled.problem ?? compiled.diagnostics}`);
    const { load, ...steps } = compiled.timings;
    void load;
    rows.push({ statements: count, whole: round(whole), ...Object.fromEntries(Object.entries(steps).map(([step, ms]) => [step, round(ms)])) });
    console.log(`# the rule, ${JSON.stringify(rows.at(-1))}`);
  }
  return rows;
}

// The version of Chosen_Order whose main file holds a rule of count statements.
async function versionCosts() {
  const { createVersionCompiler } = await pageModule('worker/version_compiler.js');
  const { watchedLinesIn } = await pageModule('core/watched_lines.js');
  const { catalogued } = await pageModule('core/program_catalogue.js');
  const sources = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
  const originals = Object.fromEntries(sources.Chosen_Order.map((file) => [file, fs.readFileSync(path.join(repository, file), 'utf8')]));
  const rulesFile = 'sorting/chosen_order.cpp';
  const compiler = createVersionCompiler(siteVersionParts());
  await compiler.load();
  const rows = [];
  for (const count of counts) {
    const files = { ...originals, [rulesFile]: `${originals[rulesFile]}\n${largeRule(count)}` };
    const started = performance.now();
    const compiled = await compiler.compile({ files, originals });
    const whole = performance.now() - started;
    if (!compiled.wasm) throw new Error(`the version of ${count} statements did not compile: ${compiled.problem ?? compiled.diagnostics}`);
    const found = performance.now();
    watchedLinesIn(files, catalogued('Chosen_Order').lines);
    const lines = performance.now() - found;
    const { load, ...steps } = compiled.timings;
    void load;
    rows.push({ statements: count, whole: round(whole), ...Object.fromEntries(Object.entries(steps).map(([step, ms]) => [step, round(ms)])), lines: round(lines) });
    console.log(`# a version, ${JSON.stringify(rows.at(-1))}`);
  }
  return rows;
}

// Native clang++ on the same rule, to IR and from IR to an object, with the flags the page uses.
function nativeCosts() {
  try {
    execFileSync('clang++', ['--version']);
  } catch {
    return null;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'demos-compile-cost-'));
  const timed = (args) => {
    const started = performance.now();
    execFileSync('clang++', args, { cwd: work });
    return round(performance.now() - started);
  };
  try {
    return counts.map((count) => {
      fs.writeFileSync(path.join(work, 'your_rule.cpp'), largeRule(count));
      const compile = timed(['-std=c++20', '-O0', '-g', '-Wall', '-Wextra', '-fno-exceptions', '-fsanitize=undefined', '-S', '-emit-llvm', 'your_rule.cpp', '-o', 'your_rule.ll']);
      const object = timed(['-O0', '-c', 'your_rule.ll', '-o', 'your_rule.o']);
      return { statements: count, compile, object, irBytes: fs.statSync(path.join(work, 'your_rule.ll')).size };
    });
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  console.log('native clang++, ms'); console.table(nativeCosts() ?? [{ missing: 'no clang++ here' }]);
  console.log('the rule in the page\'s compiler, ms'); console.table(await ruleCosts());
  console.log('a version in the page\'s compiler, ms'); console.table(await versionCosts());
}
