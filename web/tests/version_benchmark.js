// What a learner's version of a program costs, for benchmark.js: what the
// site carries for it (the objects of the programs' files, made at build
// time) on disk and with gzip; in each engine, the first run of a version
// (the compiler fetched from a local server and compiled) and later ones,
// each timed from the click on "Run your version" to the version's first
// prompt; each typed line of the menu's version, from Enter to the next
// prompt (the version runs again from its start on all the input so far);
// and the memory of the browser's processes before and after.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { descendantsMemory } from './own_rule_benchmark.js';
import { sectionOf, typeAtTop } from './source_editing_helpers.js';

const laterRuns = 3;
const typedLines = 8;

function objectSizes() {
  const dir = path.join(siteDir, 'versions');
  const files = fs.readdirSync(dir, { recursive: true }).map(String).filter((file) => file.endsWith('.o'));
  const bytes = files.map((file) => fs.readFileSync(path.join(dir, file)));
  return {
    count: files.length,
    disk: bytes.reduce((sum, each) => sum + each.length, 0),
    gzip: bytes.reduce((sum, each) => sum + zlib.gzipSync(each, { level: 9 }).length, 0),
  };
}

// Types a line at the top of the file, clicks "Run your version", and
// resolves to the milliseconds from the click to the version's first prompt.
async function timeRun(page, program, file, line) {
  const where = sectionOf(program);
  await typeAtTop(page, where, file, line);
  await page.evaluate((selector) => {
    window.benchVersion = null;
    const part = document.querySelector(selector);
    const started = performance.now();
    const transcript = part.querySelector('.transcript');
    new MutationObserver((changes, observer) => {
      if (!transcript.textContent.endsWith(': ')) return;
      window.benchVersion = performance.now() - started;
      observer.disconnect();
    }).observe(transcript, { childList: true, subtree: true, characterData: true });
    part.querySelector('.source-run-version').click();
  }, where);
  return page.waitFor(() => window.benchVersion, null, 180000);
}

// Each answer to the menu's version, from Enter to its next prompt.
async function timeLines(page) {
  const where = sectionOf('Action_Table_Menu');
  const times = [];
  for (let typed = 0; typed < typedLines; typed++) {
    await page.evaluate((selector) => document.querySelector(`${selector} input.answer`).focus(), where);
    await page.type(String(typed % 3));
    const before = await page.evaluate((selector) => document.querySelectorAll(`${selector} .transcript .in`).length, where);
    const started = Date.now();
    await page.press('Enter');
    await page.waitFor(({ selector, count }) => {
      const transcript = document.querySelector(`${selector} .transcript`);
      return transcript.querySelectorAll('.in').length > count && transcript.textContent.endsWith(': ');
    }, { selector: where, count: before }, 30000);
    times.push(Date.now() - started);
  }
  return times;
}

async function timeEngine(engine, server) {
  const browser = await launch(engine);
  try {
    const page = await browser.newPage({ width: 1200, height: 1700 });
    await page.goto(server.url);
    const memoryBefore = descendantsMemory();
    const first = await timeRun(page, 'Chosen_Order', 'sorting/exchange_sort.cpp', '// first');
    const later = [];
    for (let run = 1; run <= laterRuns; run++) later.push(await timeRun(page, 'Chosen_Order', 'sorting/exchange_sort.cpp', `// later ${run}`));
    await timeRun(page, 'Action_Table_Menu', 'menu/action_table_menu.cpp', '// typed lines');
    const lines = await timeLines(page);
    return { first, later, lines, memoryBefore, memoryAfter: descendantsMemory() };
  } finally {
    await browser.close();
  }
}

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(2)} MB`;
const median = (values) => [...values].sort((one, other) => one - other)[Math.floor(values.length / 2)];
const spread = (values) => `${median(values).toFixed(0)} ms median (${Math.min(...values).toFixed(0)}, ${Math.max(...values).toFixed(0)})`;

export async function benchmarkVersions() {
  const objects = objectSizes();
  const worker = fs.statSync(path.join(siteDir, 'own_rule_worker.js')).size;
  console.log(`A learner's version: the site carries ${objects.count} objects of the programs' files, `
    + `${(objects.disk / 1024).toFixed(1)} KB, ${(objects.gzip / 1024).toFixed(1)} KB with gzip; the Worker's bundle is `
    + `${(worker / 1024).toFixed(1)} KB, ${(zlib.gzipSync(fs.readFileSync(path.join(siteDir, 'own_rule_worker.js')), { level: 9 }).length / 1024).toFixed(1)} KB with gzip`);
  console.log(`Run your version (exchange_sort.cpp changed), from the click to the first prompt: the first run, then ${laterRuns} more; `
    + `each of ${typedLines} lines typed to the menu's version, from Enter to its next prompt`);
  const server = await serve();
  try {
    const { run, skipped } = availableEngines();
    for (const { name, reason } of skipped) console.log(`  ${name}: skipped, ${reason}`);
    for (const engine of run) {
      const { first, later, lines, memoryBefore, memoryAfter } = await timeEngine(engine, server);
      const memory = memoryBefore === null ? 'memory not seen'
        : `the browser's processes ${megabytes(memoryBefore)} before, ${megabytes(memoryAfter)} after`;
      console.log(`  ${engine.padEnd(9)} first ${(first / 1000).toFixed(2)} s; later ${spread(later)}; `
        + `a typed line ${spread(lines)}; ${memory}`);
    }
  } finally {
    await server.close();
  }
}
