// The preamble of a learner's version in every engine, as the page fetches
// and uses it: nothing of the compiler or of a preamble before the learner
// types; at the first keystroke in a file, the compiler and that file's
// preamble are fetched; an edit in a body is then compiled with what was
// fetched, and an edit above the includes without it. To see which, the
// site serves, in a second visit, another unit's preamble in place of
// exchange_sort.cpp's: Clang refuses it where it is taken, and the version
// runs where it is not.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { editByKeys, editedText, lineHolding, sectionOf, typeAtTop } from './source_editing_helpers.js';

const program = 'Chosen_Order';
const section = sectionOf(program);
const sortFile = 'sorting/exchange_sort.cpp';
const original = fs.readFileSync(path.join(siteDir, 'source', sortFile), 'utf8');
const manifest = JSON.parse(fs.readFileSync(path.join(siteDir, 'versions', 'preambles.json'), 'utf8'));
const preamblePath = `/versions/${manifest.files[sortFile].stored}`;
const readPreamble = (file) => fs.readFileSync(path.join(siteDir, 'versions', manifest.files[file].stored));
const bodyEdit = [{ line: lineHolding(original, 'return right < left ? 1 : 0;'), type: ' // mine' }];

// Where the compile is stopped at the version's first prompt, or has ended
// with what Clang said.
async function runToPrompt(page) {
  await page.click(`${section} .source-run-version`);
  await page.waitFor((where) => {
    const status = document.querySelector(`${where} .status`).textContent;
    const transcript = document.querySelector(`${where} .transcript`).textContent;
    return transcript.endsWith(': ') || (status !== 'Your version is running' && !status.startsWith('Compiling'));
  }, section, 180000);
  return page.evaluate((where) => document.querySelector(`${where} .transcript`).textContent, section);
}

// Resolves once the Worker has the preamble: it keeps it in the compiler's
// Cache Storage as it takes it.
const preambleKept = (page, stored) => page.waitFor(async (name) => {
  for (const cacheName of await caches.keys()) {
    const keys = await (await caches.open(cacheName)).keys();
    if (keys.some((request) => new URL(request.url).pathname.endsWith(name))) return true;
  }
  return false;
}, stored, 120000);

const { run: engines, skipped } = availableEngines();
for (const { name, reason } of skipped) test(`a version's preambles in ${name}`, { skip: reason });

for (const engine of engines) {
  describe(`a version's preambles in ${engine}`, () => {
    let browser;
    let server;
    // What the site serves as exchange_sort.cpp's preamble.
    let served = readPreamble(sortFile);

    before(async () => {
      const extra = {};
      Object.defineProperty(extra, preamblePath, { enumerable: true, get: () => served });
      server = await serve(siteDir, extra);
      browser = await launch(engine);
    });

    after(async () => {
      await browser?.close();
      await server?.close();
    });

    test('the first keystroke in a file fetches the compiler and that file\'s preamble; an edit in a body runs with it', async () => {
      const page = await browser.newPage({ width: 1200, height: 1700 });
      await page.goto(server.url);
      await editByKeys(page, program, sortFile, [], original);
      const fetchedNow = () => server.requested.filter((name) => /^\/clang\/|\.pch\.|own_rule_worker/.test(name));
      assert.deepEqual(fetchedNow(), [], 'nothing of the compiler is fetched before the learner types');
      await editByKeys(page, program, sortFile, bodyEdit, editedText(original, bodyEdit));
      await preambleKept(page, manifest.files[sortFile].stored);
      assert.ok(fetchedNow().includes(preamblePath), fetchedNow().join(' '));
      assert.ok(fetchedNow().some((name) => name.endsWith('.wasm.zst') || name.endsWith('.wasm.gz')), fetchedNow().join(' '));
      assert.match(await runToPrompt(page), /Enter 2 for sorting in the decreasing order: $/);
    });

    test('with another unit\'s preamble served in its place, an edit in a body is refused by Clang, one above the includes runs', async () => {
      served = readPreamble('sorting/chosen_order.cpp');
      const page = await browser.newPage({ width: 1200, height: 1700 });
      await page.goto(server.url);
      await page.evaluate(async () => {
        for (const name of await caches.keys()) await caches.delete(name);
        localStorage.clear();
      });
      await page.goto(server.url);
      const asked = server.requested.length;
      await editByKeys(page, program, sortFile, bodyEdit, editedText(original, bodyEdit));
      await preambleKept(page, manifest.files[sortFile].stored);
      assert.ok(server.requested.slice(asked).includes(preamblePath));
      const refused = await runToPrompt(page);
      assert.match(refused, /precompiled/);

      await typeAtTop(page, section, sortFile, '// mine');
      assert.match(await runToPrompt(page), /Enter 2 for sorting in the decreasing order: $/);
    });
  });
}
