// The single file (build/web/exchange_sort_demos.html) opened from disk in
// headless Chromium, offline: every dialogue as in the served page, each
// program's sources, and not one request to anything but the file itself.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { after, before, describe, test } = require('node:test');
const { launchChromium, siteDir } = require('./site_server');
const { dialogues, play, checkOutcome, section } = require('./dialogues');

const singleFile = path.resolve(siteDir, '..', 'exchange_sort_demos.html');
const repository = path.resolve(__dirname, '..', '..');
const maker = path.join(repository, 'web', 'single_file.js');

// Makes a single file of a copy of the site in which index.html is changed by
// edit and the files of added are laid beside it; returns what node printed.
function makeFromChangedSite(folder, edit, added) {
  const site = path.join(folder, 'site');
  fs.cpSync(siteDir, site, { recursive: true });
  const index = path.join(site, 'index.html');
  fs.writeFileSync(index, edit(fs.readFileSync(index, 'utf8')));
  for (const [name, content] of Object.entries(added)) {
    fs.mkdirSync(path.dirname(path.join(site, name)), { recursive: true });
    fs.writeFileSync(path.join(site, name), content);
  }
  return spawnSync(process.execPath, [maker, site, path.join(folder, 'page.html')], { encoding: 'utf8' });
}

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

// What the page itself counts as fetched, in any engine: nothing but data: URLs.
async function checkNothingFetched(page) {
  const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name));
  assert.deepEqual(fetched.filter((name) => !name.startsWith('data:')), []);
}

describe('the single file, opened from disk', () => {
  // A copy alone in a folder, so that no file of the site can be found beside it.
  const alone = fs.mkdtempSync(path.join(os.tmpdir(), 'single-file-alone-'));
  const copy = path.join(alone, path.basename(singleFile));
  const url = pathToFileURL(copy).href;
  const otherRequests = [];
  const errors = [];
  let browser;
  let page;

  before(async () => {
    assert.ok(fs.existsSync(singleFile), `${singleFile} is missing: build it first (cmake --workflow --preset web)`);
    fs.copyFileSync(singleFile, copy);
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
    fs.rmSync(alone, { recursive: true, force: true });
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

  test('a script, a style sheet and a file added to the site are carried, unchanged', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'single-file-'));
    try {
      // The data holds what would end its element early if copied as it is.
      const made = makeFromChangedSite(folder,
        (page) => page.replace('</head>',
          '<link rel="stylesheet" href="extra/added.css">\n<script src="extra/added.js" defer></script>\n</head>'),
        {
          'extra/added.css': 'body { outline: 3px solid rgb(1, 2, 3); }\n',
          'extra/added.js': "siteFiles.json('extra/added.json').then((data) => { document.body.dataset.added = data.text; });\n",
          'extra/added.json': JSON.stringify({ text: 'carried </script><!-- ünïcode' }),
        });
      assert.equal(made.status, 0, made.stderr);
      const added = await page.context().newPage();
      try {
        await added.goto(pathToFileURL(path.join(folder, 'page.html')).href);
        await added.waitForFunction(() => document.body.dataset.added !== undefined);
        assert.equal(await added.evaluate(() => document.body.dataset.added), 'carried </script><!-- ünïcode');
        assert.equal(await added.evaluate(() => getComputedStyle(document.body).outlineColor), 'rgb(1, 2, 3)');
        assert.equal(await added.locator('.program').count(), 3);
      } finally {
        await added.close();
      }
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  test('a reference to anything outside the site stops the build', () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'single-file-'));
    try {
      const made = makeFromChangedSite(folder,
        (page) => page.replace('</head>', '<script src="https://example.com/elsewhere.js"></script>\n</head>'), {});
      assert.notEqual(made.status, 0);
      assert.match(made.stderr, /names https:\/\/example\.com\/elsewhere\.js, outside the site/);
      assert.equal(fs.existsSync(path.join(folder, 'page.html')), false);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  test('nothing was requested but the file itself, and no error logged', async () => {
    // Runs after the tests that load and run every program in this page.
    assert.deepEqual(otherRequests, []);
    await checkNothingFetched(page);
    assert.deepEqual(errors, []);
  });
});
