// What a learner's edit costs with the preambles (page/worker/preambles.js),
// for benchmark.js, or alone (node web/tests/edit_benchmark.js [--runs N]):
// the bytes of each unit's preamble on disk and on the wire; in each
// engine, side by side in one page, from the click on "Run your version"
// to the first prompt, an edit in a body of exchange_sort.cpp (compiled
// with its preamble) and an edit above its includes (compiled without);
// in Chromium, the bytes that a first edit of each file fetches, and the
// first compile over a 40 Mbit/s link after 10 s of typing. A site built
// without preambles is measured all the same, every edit then compiled in
// full and the compiler fetched at the click.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { editByKeys, editedText, sectionOf, showPane, typeAtTop } from './source_editing_helpers.js';

const sources = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const manifestFile = path.join(siteDir, 'versions', 'preambles.json');
const manifest = fs.existsSync(manifestFile) ? JSON.parse(fs.readFileSync(manifestFile, 'utf8')) : null;
const sortFile = 'sorting/exchange_sort.cpp';
const read = (file) => fs.readFileSync(path.join(siteDir, 'source', file), 'utf8');

// A line that a comment may end, in the first function's body of the file.
function bodyEdit(file, typed) {
  const text = read(file);
  const body = text.slice(0, text.indexOf('\n{\n') + 3).split('\n').length;
  return { edits: [{ line: body, type: ` // ${typed}` }], text };
}

// Resolves once the Worker has the file's preamble (it keeps it in Cache
// Storage as it takes it); at once where the site has none.
async function preambleArrived(page, file) {
  if (!manifest?.files[file]) return;
  await page.waitFor(async (name) => {
    for (const cacheName of await caches.keys()) {
      const keys = await (await caches.open(cacheName)).keys();
      if (keys.some((request) => new URL(request.url).pathname.endsWith(name))) return true;
    }
    return false;
  }, manifest.files[file].stored, 180000);
}

// Clicks "Run your version": resolves to the ms from the click to the
// version's first prompt.
async function timeClick(page, where) {
  await page.evaluate((selector) => {
    window.benchEdit = null;
    const part = document.querySelector(selector);
    const transcript = part.querySelector('.transcript');
    const started = performance.now();
    new MutationObserver((changes, observer) => {
      if (!transcript.textContent.endsWith(': ')) return;
      window.benchEdit = performance.now() - started;
      observer.disconnect();
    }).observe(transcript, { childList: true, subtree: true, characterData: true });
    part.querySelector('.source-run-version').click();
  }, where);
  return page.waitFor(() => window.benchEdit, null, 180000);
}

// The file back to the site's text, by its pane's button.
const backToOriginal = (page, where, file) => page.evaluate(({ selector, name }) => {
  document.querySelector(`${selector} .source[data-file="${name}"]`).closest('details').querySelector('.source-back').click();
}, { selector: where, name: file });

async function timeEdits(engine, server, runs) {
  const browser = await launch(engine);
  const where = sectionOf('Chosen_Order');
  try {
    const page = await browser.newPage({ width: 1200, height: 1700 });
    await page.goto(server.url);
    const first = bodyEdit(sortFile, 'first');
    await editByKeys(page, 'Chosen_Order', sortFile, first.edits, editedText(first.text, first.edits));
    await preambleArrived(page, sortFile);
    // The first compile loads the compiler: it is left out of the times.
    await timeClick(page, where);
    const body = [];
    const above = [];
    for (let run = 0; run < runs; run++) {
      await backToOriginal(page, where, sortFile);
      const edit = bodyEdit(sortFile, `body ${run}`);
      await editByKeys(page, 'Chosen_Order', sortFile, edit.edits, editedText(edit.text, edit.edits));
      body.push(await timeClick(page, where));
      await backToOriginal(page, where, sortFile);
      await typeAtTop(page, where, sortFile, `// above ${run}`);
      above.push(await timeClick(page, where));
    }
    return { body, above };
  } finally {
    await browser.close();
  }
}

// The bytes that the site served for the paths asked for.
const servedBytes = (names) => names.reduce((sum, name) => {
  const file = path.join(siteDir, name);
  return sum + (fs.existsSync(file) ? fs.statSync(file).size : 0);
}, 0);

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// In one Chromium page, each unit's file changed in turn, in the first
// program built from it: what its first keystroke made the page fetch,
// the compiler's files too where it started their fetch.
async function firstEditBytes(server) {
  const transfer = JSON.parse(fs.readFileSync(path.join(siteDir, 'clang', 'transfer.json'), 'utf8'));
  const compilerFiles = Object.values(transfer.files).map((file) => `/clang/${file.stored}`);
  const browser = await launch('chromium');
  try {
    const page = await browser.newPage({ width: 1200, height: 1700 });
    await page.goto(server.url);
    const fetched = [];
    const units = [...new Set(Object.values(sources).flat().filter((file) => file.endsWith('.cpp')))];
    for (const unit of units) {
      const program = Object.keys(sources).find((name) => sources[name].includes(unit));
      await showPane(page, sectionOf(program), unit);
      const asked = server.requested.length;
      const edit = bodyEdit(unit, 'first');
      await editByKeys(page, program, unit, edit.edits, editedText(edit.text, edit.edits));
      await preambleArrived(page, unit);
      const compilerAsked = () => compilerFiles.every((name) => server.requested.includes(name));
      if (manifest) while (!compilerAsked()) await sleep(200);
      await sleep(500);
      fetched.push({ unit, bytes: servedBytes(server.requested.slice(asked)) });
    }
    return fetched;
  } finally {
    await browser.close();
  }
}

// Chromium's network slowed to 40 Mbit/s with 20 ms of latency: a fresh
// browser, an edit in a body typed, 10 s more of typing's time, then the click.
async function slowLinkFirstCompile(server) {
  const browser = await launch('chromium');
  try {
    const page = await browser.newPage({ width: 1200, height: 1700 });
    const session = await page.page.context().newCDPSession(page.page);
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', {
      offline: false, latency: 20, downloadThroughput: 40e6 / 8, uploadThroughput: 40e6 / 8,
    });
    await page.goto(server.url);
    const edit = bodyEdit(sortFile, 'typed');
    await editByKeys(page, 'Chosen_Order', sortFile, edit.edits, editedText(edit.text, edit.edits));
    await sleep(10000);
    return await timeClick(page, sectionOf('Chosen_Order'));
  } finally {
    await browser.close();
  }
}

const median = (values) => [...values].sort((one, other) => one - other)[Math.floor(values.length / 2)];
const spread = (values) => `${median(values).toFixed(0)} ms median (${Math.min(...values).toFixed(0)}, ${Math.max(...values).toFixed(0)})`;
const megabytes = (bytes) => `${(bytes / 1e6).toFixed(2)} MB`;

/** @param {{ runs?: number }} [options] */
export async function benchmarkEdits({ runs = 5 } = {}) {
  if (manifest) {
    console.log(`Preambles (${manifest.codec}), each unit's leading includes precompiled:`);
    for (const [unit, { bytes, wire }] of Object.entries(manifest.files)) {
      console.log(`  ${unit.padEnd(34)} ${megabytes(bytes)}, ${megabytes(wire)} on the wire`);
    }
  } else {
    console.log('This site has no preambles: every edit is compiled in full.');
  }
  const server = await serve();
  try {
    console.log(`An edit of ${sortFile}, from the click on "Run your version" to the first prompt, side by side, ${runs} of each:`);
    const { run, skipped } = availableEngines();
    for (const { name, reason } of skipped) console.log(`  ${name}: skipped, ${reason}`);
    for (const engine of run) {
      const { body, above } = await timeEdits(engine, server, runs);
      console.log(`  ${engine.padEnd(9)} in a body ${spread(body)}; above the includes ${spread(above)}; `
        + `ratio of the medians ${(median(body) / median(above)).toFixed(2)}`);
    }
    if (run.includes('chromium')) {
      const slow = await slowLinkFirstCompile(server);
      console.log(`  over 40 Mbit/s (Chromium), after 10 s of typing: the first compile ${(slow / 1000).toFixed(2)} s from the click`);
      console.log('The bytes that the first edit of each file fetched (Chromium, one page, the files in turn):');
      for (const { unit, bytes } of await firstEditBytes(server)) console.log(`  ${unit.padEnd(34)} ${megabytes(bytes)}`);
    }
  } finally {
    await server.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const runsFlag = process.argv.indexOf('--runs');
  await benchmarkEdits({ runs: runsFlag > 0 ? Number(process.argv[runsFlag + 1]) : 5 });
}
