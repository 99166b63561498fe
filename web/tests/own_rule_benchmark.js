// What the learner's own rule costs, for benchmark.js: the compiler's files
// as they are and as they travel (site/clang/transfer.json); what a fresh
// page fetches before the editor is used (none of the compiler); in each
// engine, the first compile (the compiler fetched from a local server and
// compiled) and the later ones, each with every check on, timed from the
// click on "Compile and sort" to the recording shown, with the memory of
// the browser's processes before and after, where /proc shows them; and in
// Chromium, whose network can be slowed, the first compile over a 40 Mbit/s
// link, then a second visit, which finds the compiler in the browser's cache.
import fs from 'node:fs';
import path from 'node:path';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { openEditor, section } from './own_rule_helpers.js';

const clangDir = path.join(siteDir, 'clang');
const laterCompiles = 5;

function compilerSizes() {
  const transfer = JSON.parse(fs.readFileSync(path.join(clangDir, 'transfer.json'), 'utf8'));
  const bundle = fs.statSync(path.join(clangDir, 'bundle.js')).size;
  return {
    codec: transfer.codec,
    sizes: [{ file: 'bundle.js', disk: bundle, wire: bundle },
      ...Object.entries(transfer.files).map(([file, { bytes, wire }]) => ({ file, disk: bytes, wire }))],
  };
}

// The memory of every process below this one, in bytes: the browser and all
// its own, whatever engine it is. Each process's proportional share (Pss),
// so that pages the processes share count once; its resident size where
// the kernel does not give the share.
export function descendantsMemory() {
  if (!fs.existsSync('/proc/self/stat')) return null;
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const isBelow = (pid) => {
    for (let parent = parents.get(pid); parent !== undefined; parent = parents.get(parent)) {
      if (parent === process.pid) return true;
    }
    return false;
  };
  let bytes = 0;
  for (const pid of parents.keys()) {
    if (!isBelow(pid)) continue;
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      bytes += Number(rollup.match(/^Pss:\s+(\d+) kB$/m)[1]) * 1024;
    } catch {
      try {
        bytes += Number(fs.readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * 4096;
      } catch {
        // gone meanwhile
      }
    }
  }
  return bytes;
}

// Clicks "Compile and sort" and resolves to the milliseconds from the click
// to the recording shown, and the Worker's own timings.
async function timeCompile(page) {
  await page.evaluate((where) => {
    window.benchCompile = null;
    const part = document.querySelector(where);
    const started = performance.now();
    part.addEventListener('recording', (event) => {
      window.benchCompile = { ms: performance.now() - started, timings: event.detail.recording.timings };
    }, { once: true });
    part.querySelector('.your-rule-compile').click();
  }, section);
  return page.waitFor(() => window.benchCompile, null, 180000);
}

// Chromium's network slowed to 40 Mbit/s with 20 ms of latency: the first
// compile of a fresh browser, then the page loaded again and a compile.
async function timeSlowLink(server) {
  const browser = await launch('chromium');
  try {
    const page = await browser.newPage({ width: 1200, height: 1700 });
    const session = await page.page.context().newCDPSession(page.page);
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', {
      offline: false, latency: 20, downloadThroughput: 40e6 / 8, uploadThroughput: 40e6 / 8,
    });
    await openEditor(page, server.url);
    const first = await timeCompile(page);
    const before = server.requested.length;
    await openEditor(page, server.url);
    const second = await timeCompile(page);
    const fetchedAgain = server.requested.slice(before).filter((name) => /^\/clang\/.*\.(gz|zst)$/.test(name));
    return { first, second, fetchedAgain };
  } finally {
    await browser.close();
  }
}

async function timeEngine(engine, server) {
  const browser = await launch(engine);
  try {
    const page = await browser.newPage({ width: 1200, height: 1700 });
    await openEditor(page, server.url);
    const memoryBefore = descendantsMemory();
    const first = await timeCompile(page);
    const later = [];
    for (let run = 1; run <= laterCompiles; run++) {
      // Each example is a source of its own, which the Worker compiles anew.
      await page.evaluate(({ where, example }) => {
        const examples = document.querySelector(`${where} .your-rule-example`);
        examples.value = String(example % examples.options.length);
        examples.dispatchEvent(new Event('change'));
      }, { where: section, example: run });
      later.push(await timeCompile(page));
    }
    return { first, later, memoryBefore, memoryAfter: descendantsMemory() };
  } finally {
    await browser.close();
  }
}

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
const median = (values) => [...values].sort((one, other) => one - other)[Math.floor(values.length / 2)];

export async function benchmarkOwnRule(pageLoads) {
  const { codec, sizes } = compilerSizes();
  const total = (key) => sizes.reduce((sum, each) => sum + each[key], 0);
  console.log(`The compiler of the learner's rule (site/clang, from @yowasp/clang): ${megabytes(total('disk'))} as it runs, `
    + `${megabytes(total('wire'))} on the wire, its files but the bundle compressed with ${codec}`);
  for (const { file, disk, wire } of sizes) console.log(`  ${file.padEnd(20)}${megabytes(disk).padStart(10)}${megabytes(wire).padStart(10)}`);

  const server = await serve();
  try {
    const loaded = await pageLoads(server);
    const compilerFetched = loaded.filter((name) => name.startsWith('/clang/') || name.includes('own_rule_worker'));
    console.log(`A fresh page, scrolled to the editor and left: ${loaded.length} requests, `
      + `${compilerFetched.length ? `the compiler's among them: ${compilerFetched.join(', ')}` : 'none of them for the compiler or its Worker'}`);
    console.log(`Compile and sort (by_last_digit, then ${laterCompiles} other examples), from the click to the recording shown;`
      + ' the Worker\'s compile (all checks on) and link within it');
    const { run, skipped } = availableEngines();
    for (const { name, reason } of skipped) console.log(`  ${name}: skipped, ${reason}`);
    for (const engine of run) {
      const { first, later, memoryBefore, memoryAfter } = await timeEngine(engine, server);
      const laterMs = later.map((each) => each.ms);
      const step = (name) => median(later.map((each) => each.timings[name] || 0)).toFixed(0);
      const memory = memoryBefore === null ? 'memory not seen'
        : `the browser's processes ${megabytes(memoryBefore)} before, ${megabytes(memoryAfter)} after`;
      console.log(`  ${engine.padEnd(9)} first ${(first.ms / 1000).toFixed(2)} s (of it, fetching and compiling the compiler `
        + `${(first.timings.load / 1000).toFixed(2)} s); later ${(median(laterMs) / 1000).toFixed(2)} s median `
        + `(${(Math.min(...laterMs) / 1000).toFixed(2)}, ${(Math.max(...laterMs) / 1000).toFixed(2)}): `
        + `compile ${step('compile')} ms, link ${step('link')} ms, sort ${step('sort')} ms; ${memory}`);
    }
    if (run.includes('chromium')) {
      const { first, second, fetchedAgain } = await timeSlowLink(server);
      console.log(`  over 40 Mbit/s (Chromium): first compile ${(first.ms / 1000).toFixed(2)} s; `
        + `a second visit's ${(second.ms / 1000).toFixed(2)} s, fetching ${fetchedAgain.length ? fetchedAgain.join(', ') : 'none of the compiler\'s files'} again`);
    }
  } finally {
    await server.close();
  }
}
