// The single file (build/web/exchange_sort_demos.html) opened from disk in
// headless Chromium, offline: every dialogue as in the served page, each
// program's sources, and not one request to anything but the file itself.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { after, before, describe, test } = require('node:test');
const { launchChromium, siteDir } = require('./site_server');
const { dialogues, play, checkOutcome, section } = require('./dialogues');

const singleFile = path.resolve(siteDir, '..', 'exchange_sort_demos.html');
const repository = path.resolve(__dirname, '..', '..');

// Resolves once every source pane has its text; returns what each shows.
async function shownSources(page, program) {
  await page.waitForFunction((name) => [...document.querySelectorAll(
    `.program[data-program="${name}"] .source`)].every((code) => code.textContent !== 'Loading…'), program);
  return section(page, program).sources.evaluateAll((nodes) => nodes.map((node) => ({
    name: node.querySelector('summary').textContent,
    code: node.querySelector('.source').textContent,
  })));
}

// Every file each program was built from, as in the repository.
async function checkSources(page) {
  const built = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
  for (const [program, files] of Object.entries(built)) {
    const shown = await shownSources(page, program);
    assert.deepEqual(shown.map((file) => file.name), files);
    for (const file of shown) {
      assert.equal(file.code, fs.readFileSync(path.join(repository, file.name), 'utf8'), file.name);
    }
  }
}

describe('the single file, opened from disk', () => {
  const url = pathToFileURL(singleFile).href;
  const otherRequests = [];
  const errors = [];
  let browser;
  let page;

  before(async () => {
    assert.ok(fs.existsSync(singleFile), `${singleFile} is missing: build it first (cmake --workflow --preset web)`);
    browser = await launchChromium();
    // Offline, so that a request the recording misses fails the page instead.
    const context = await browser.newContext({ offline: true });
    page = await context.newPage();
    page.setDefaultTimeout(10000);
    page.on('request', (request) => {
      if (request.url() !== url) otherRequests.push(request.url());
    });
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
  });

  after(async () => {
    await browser?.close();
  });

  for (const dialogue of dialogues) {
    test(dialogue.name, async () => {
      await play(page, dialogue);
      await checkOutcome(page, dialogue);
    });
  }

  test('beside each program stands the source it was built from', async () => {
    await checkSources(page);
  });

  test('nothing was requested but the file itself, and no error logged', async () => {
    // Runs after the tests that load and run every program in this page.
    assert.deepEqual(otherRequests, []);
    assert.deepEqual(errors, []);
  });
});
