// Size and speed of the web build. For each program: what the page loads for
// it, compressed with gzip, beside its floor (the same program linked without
// Asyncify: it cannot wait for input, and no build that can is smaller) and
// beside a plain C stdio version linked the same way; and the time from pressing its
// Run button in headless Chromium to its first output on the page (the
// median of several runs, each in a fresh page, so each fetches and compiles
// the program anew). The floors are only weighed: they cannot take an answer.
// Last, what the page's own code weighs, as written and as bundled, the
// names the call view keeps in each program, the time to record a run
// and a sort of the learner's numbers, and what the learner's own rule
// costs (own_rule_benchmark.js), and a learner's version of a program
// (version_benchmark.js), an edit of one with its preamble and without
// (edit_benchmark.js), and "Line by line" (line_benchmark.js).
// It exits with 1 when a program is more than its goal above its floor.
//
//   node web/tests/benchmark.js [--runs N]      (after cmake --workflow --preset web)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { launchChromium, serve, siteDir } from './site_server.js';
import { goal, overTheFloor, percentAbove } from './size_floor.js';
import { benchmarkOwnRule } from './own_rule_benchmark.js';
import { benchmarkVersions } from './version_benchmark.js';
import { benchmarkEdits } from './edit_benchmark.js';
import { benchmarkLines } from './line_benchmark.js';

const buildDir = path.dirname(siteDir);
const runsFlag = process.argv.indexOf('--runs');
const runs = runsFlag > 0 ? Number(process.argv[runsFlag + 1]) : 7;
if (!Number.isInteger(runs) || runs < 1) {
  console.error('benchmark.js: --runs takes a whole number of at least 1');
  process.exit(2);
}

// What each program writes first; Fixed_Order asks nothing, so its whole output.
const programs = [
  { name: 'Fixed_Order', peer: 'fixed_order_stdio', first: 'growing order\n   2   4   6   8  10  12  37  45  68  89\n' },
  { name: 'Chosen_Order', peer: 'chosen_order_stdio', first: 'decreasing order: ' },
  { name: 'Action_Table_Menu', peer: 'action_table_menu_stdio', first: '3 for exit: ' },
];
const benchDir = path.join(buildDir, 'bench');
// The page's own files: all of the site but the programs, their sources
// and the source map, which only a developer's tools load.
const programFile = /^(Fixed_Order|Chosen_Order|Action_Table_Menu)\.(js|wasm)$/;
// What the page loads: not the learner's Worker and what it compiles with,
// which own_rule_benchmark.js weighs, nor the notices.
const notLoaded = new Set(['LICENSE', 'own_rule_worker.js', 'rule_guard.o']);
const pageFiles = fs.readdirSync(siteDir)
  .filter((file) => fs.statSync(path.join(siteDir, file)).isFile() && !programFile.test(file) && !file.endsWith('.map')
    && !notLoaded.has(file))
  .sort();
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const moduleDir = path.join(webDir, 'page');

function gzipSize(files) {
  return files.reduce((total, file) => total + zlib.gzipSync(fs.readFileSync(file)).length, 0);
}

// The page's own modules with gzip: as written, each file apart, as they
// would be served one by one, and as the bundle holds them, minified, with
// CodeMirror left out; beside the site's page.js and its CodeMirror chunk.
function pageCodeSizes() {
  const esbuild = createRequire(import.meta.url)(path.join(webDir, 'node_modules', 'esbuild'));
  const modules = fs.readdirSync(moduleDir, { recursive: true }).filter((file) => file.endsWith('.js'));
  const own = esbuild.buildSync({
    entryPoints: [path.join(moduleDir, 'views', 'main.js')],
    bundle: true,
    minify: true,
    format: 'esm',
    target: ['es2020'],
    external: ['@codemirror/*', '@lezer/*'],
    write: false,
  }).outputFiles[0].contents;
  return {
    modules: modules.length,
    written: gzipSize(modules.map((file) => path.join(moduleDir, file))),
    bundled: zlib.gzipSync(own).length,
    bundle: gzipSize([path.join(siteDir, 'page.js')]),
    codeMirror: gzipSize([path.join(siteDir, 'page-code_view.js')]),
  };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// In the page: presses the program's Run button and resolves to the time, in
// ms, until the console shows the text that the program writes first.
function timeToFirstOutput([name, first]) {
  const part = document.querySelector(`.program[data-program="${name}"]`);
  const transcript = part.querySelector('.transcript');
  return new Promise((resolve) => {
    const started = performance.now();
    const observer = new MutationObserver(() => {
      if (transcript.textContent.endsWith(first)) {
        observer.disconnect();
        resolve(performance.now() - started);
      }
    });
    observer.observe(transcript, { childList: true, characterData: true, subtree: true });
    part.querySelector('button.run').click();
  });
}

// The yardsticks are not part of the site: they are built on demand into
// build/web/bench, quietly unless the build fails.
function buildYardsticks() {
  const targets = programs.flatMap((program) => [program.peer, `${program.name}_floor`]);
  try {
    execFileSync('cmake', ['--build', buildDir, '--target', ...targets], { stdio: 'pipe' });
  } catch (error) {
    process.stderr.write(error.stdout || '');
    process.stderr.write(error.stderr || '');
    throw new Error(`cmake --build ${buildDir} --target ${targets.join(' ')} failed`, { cause: error });
  }
}

// The bytes of the name section that the build keeps for the call view.
function keptNames(name) {
  const compiled = new WebAssembly.Module(fs.readFileSync(path.join(siteDir, `${name}.wasm`)));
  return WebAssembly.Module.customSections(compiled, 'name').reduce((total, section) => total + section.byteLength, 0);
}

// In the page: answers Chosen_Order's prompt with 2 and resolves to the time,
// in ms, from Enter to the recording of its sort, then the time that the
// page takes to record its own sort of twenty numbers (361 calls).
async function timeRecording() {
  const part = document.querySelector('.program[data-program="Chosen_Order"]');
  const transcript = part.querySelector('.transcript');
  part.querySelector('button.run').click();
  while (!transcript.textContent.endsWith('decreasing order: ')) {
    await new Promise((resolve) => { setTimeout(resolve, 5); });
  }
  const recorded = new Promise((resolve) => {
    part.addEventListener('recording', () => resolve(performance.now()), { once: true });
  });
  const answer = part.querySelector('input.answer');
  answer.value = '2';
  const started = performance.now();
  answer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const run = (await recorded) - started;
  const form = part.querySelector('.own-numbers');
  form.querySelector('.own-values').value = Array.from({ length: 20 }, (_, index) => (index * 7919) % 101 - 50).join(' ');
  form.querySelector('.own-rule').value = 'growing_rule';
  const own = new Promise((resolve) => {
    part.addEventListener('recording', () => resolve(performance.now()), { once: true });
  });
  const ownStarted = performance.now();
  form.querySelector('.own-sort').click();
  return [run, (await own) - ownStarted];
}

function programSize(dir, name) {
  return gzipSize([`${name}.js`, `${name}.wasm`].map((file) => path.join(dir, file)));
}

async function main() {
  buildYardsticks();
  const peers = programs.map((program) => program.peer);
  const page = fs.readFileSync(path.join(siteDir, 'index.html'), 'utf8').replace('</main>',
    `${peers.map((peer) => `<section class="program" data-program="${peer}"><h2>${peer}</h2></section>`).join('\n')}\n</main>`);
  const served = { '/index.html': Buffer.from(page) };
  for (const peer of peers) {
    for (const file of [`${peer}.js`, `${peer}.wasm`]) served[`/${file}`] = fs.readFileSync(path.join(benchDir, file));
  }
  const server = await serve(siteDir, served);
  const browser = await launchChromium();

  // Resolves to the median, fastest and slowest time to the first output.
  async function timeRuns(name, first) {
    const times = [];
    for (let run = 0; run < runs; run++) {
      const context = await browser.newContext();
      const tab = await context.newPage();
      await tab.goto(server.url);
      await tab.waitForSelector(`.program[data-program="${name}"] button.run`);
      times.push(await tab.evaluate(timeToFirstOutput, [name, first]));
      await context.close();
    }
    return `${median(times).toFixed(1).padStart(6)} ms  (${Math.min(...times).toFixed(1)}, ${Math.max(...times).toFixed(1)})`;
  }

  try {
    const sitePath = (file) => path.join(siteDir, file);
    const code = pageCodeSizes();
    console.log(`The page itself (${pageFiles.join(', ')}): ${gzipSize(pageFiles.map(sitePath))} bytes with gzip`);
    console.log(`Its own code, the ${code.modules} modules of web/page: ${code.written} bytes with gzip as written,`
      + ` each file apart; ${code.bundled} bundled and minified; page.js ${code.bundle},`
      + ` and the chunk with CodeMirror that it loads once the page stands ${code.codeMirror}`);
    console.log('Each program: its .js and .wasm in bytes with gzip, beside its floor (linked without Asyncify)');
    console.log(`and its C stdio version; time from Run to its first output, median of ${runs} fresh pages (fastest, slowest)`);
    console.log(`${''.padEnd(20)}${'bytes'.padStart(8)}${'floor'.padStart(8)}${'above'.padStart(8)}  time`);
    const weighed = [];
    for (const program of programs) {
      const size = programSize(siteDir, program.name);
      const floor = programSize(benchDir, `${program.name}_floor`);
      const above = percentAbove(size, floor);
      weighed.push({ name: program.name, size, floor });
      console.log(`${program.name.padEnd(20)}${String(size).padStart(8)}${String(floor).padStart(8)}`
        + `${`${above.toFixed(1)} %`.padStart(8)}  ${await timeRuns(program.name, program.first)}`);
      console.log(`${'  in C stdio'.padEnd(20)}${String(programSize(benchDir, program.peer)).padStart(8)}${''.padStart(16)}`
        + `  ${await timeRuns(program.peer, program.first)}`);
    }
    const over = overTheFloor(weighed);
    console.log(over.length ? `Above the goal of ${goal} % over the floor: ${over.map((program) => program.name).join(', ')}`
      : `Every program is within ${goal} % of its floor.`);
    console.log(`Kept for the call view in each program's name section: ${programs.map((program) =>
      `${program.name} ${keptNames(program.name)} bytes`).join(', ')} (before gzip)`);

    const runTimes = [];
    const ownTimes = [];
    for (let run = 0; run < runs; run++) {
      const context = await browser.newContext();
      const tab = await context.newPage();
      await tab.goto(server.url);
      await tab.waitForSelector('.program[data-program="Chosen_Order"] button.run');
      const [runTime, ownTime] = await tab.evaluate(timeRecording);
      runTimes.push(runTime);
      ownTimes.push(ownTime);
      await context.close();
    }
    const spread = (times) => `${median(times).toFixed(1)} ms (${Math.min(...times).toFixed(1)}, ${Math.max(...times).toFixed(1)})`;
    console.log(`Chosen_Order answered 2, from Enter to the recording of its 81 calls: ${spread(runTimes)}`);
    console.log(`The page's own sort of 20 numbers, 361 calls recorded, in a fresh instance: ${spread(ownTimes)}`);
    await benchmarkOwnRule(async (fresh) => {
      const context = await browser.newContext();
      const tab = await context.newPage();
      await tab.goto(fresh.url);
      await tab.waitForSelector('.your-rule', { state: 'attached' });
      await tab.evaluate(() => document.querySelector('.your-rule').scrollIntoView());
      await tab.waitForSelector('.your-rule-editor .cm-content');
      await tab.waitForTimeout(1000);
      await context.close();
      return [...fresh.requested];
    });
    await benchmarkVersions();
    await benchmarkEdits();
    await benchmarkLines();
    // Last, so that a failed run ends with why.
    for (const program of over) console.error(`benchmark.js: ${program.line}`);
    if (over.length) process.exitCode = 1;
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(`benchmark.js: ${error.message}`);
  process.exit(1);
});
