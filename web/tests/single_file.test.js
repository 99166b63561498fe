// The single file (build/web/exchange_sort_demos.html) opened from disk, a
// copy alone in a folder, in every engine: every dialogue as in the served
// page, each program's sources, files added to the site carried along, and
// not one request to anything but the file itself.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { siteDir } from './site_server.js';
import { dialogues, play, checkOutcome, checkSources } from './dialogues.js';

const singleFile = path.resolve(siteDir, '..', 'exchange_sort_demos.html');
const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const maker = path.join(repository, 'web', 'single_file.js');

function scratchFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'single-file-'));
}

// Makes a single file of a copy of the site in which index.html is changed by
// edit and the files of added are laid beside it; returns what node printed.
function makeFromChangedSite(folder, edit, added) {
  const site = path.join(folder, 'site');
  // The compiler of the learner's rule (105 MB), which no single file carries.
  fs.cpSync(siteDir, site, { recursive: true, filter: (file) => file !== path.join(siteDir, 'clang') });
  const index = path.join(site, 'index.html');
  fs.writeFileSync(index, edit(fs.readFileSync(index, 'utf8')));
  for (const [name, content] of Object.entries(added)) {
    fs.mkdirSync(path.dirname(path.join(site, name)), { recursive: true });
    fs.writeFileSync(path.join(site, name), content);
  }
  return spawnSync(process.execPath, [maker, site, path.join(folder, 'page.html')], { encoding: 'utf8' });
}

// What the engine saw requested, where its driver can tell, and what the page
// itself counts as fetched: nothing but the file and data: URLs, which are no
// request to anywhere.
function checkNothingRequested(page, url) {
  if (page.requests) {
    assert.deepEqual(page.requests.filter((request) => request !== url && !request.startsWith('data:')), []);
  }
  return page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name))
    .then((fetched) => assert.deepEqual(fetched.filter((name) => !name.startsWith('data:')), []));
}

test('a reference to anything outside the site stops the build', () => {
  const folder = scratchFolder();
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

const engines = availableEngines();
for (const { name, reason } of engines.skipped) {
  test(`the single file in ${name}`, { skip: reason }, () => {});
}

for (const engine of engines.run) {
  describe(`the single file, opened from disk, in ${engine}`, () => {
    // A copy alone in a folder, so that no file of the site can be found beside it.
    const alone = scratchFolder();
    const copy = path.join(alone, path.basename(singleFile));
    const url = pathToFileURL(copy).href;
    let browser;
    let page;

    before(async () => {
      assert.ok(fs.existsSync(singleFile), `${singleFile} is missing: build it first (cmake --workflow --preset web)`);
      fs.copyFileSync(singleFile, copy);
      browser = await launch(engine);
      page = await browser.newPage();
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
      const folder = scratchFolder();
      let added;
      try {
        // The data holds what would end its element early if copied as it is.
        const made = makeFromChangedSite(folder,
          (index) => index.replace('</head>',
            '<link rel="stylesheet" href="extra/added.css">\n<script src="extra/added.js" defer></script>\n</head>'),
          {
            'extra/added.css': 'body { outline: 3px solid rgb(1, 2, 3); }\n',
            // Read as the page's site_files.js reads the files that the single file carries.
            'extra/added.js': "const carried = JSON.parse(document.getElementById('site-files').textContent);\n"
              + "document.body.dataset.added = JSON.parse(carried['extra/added.json'].text).text;\n",
            'extra/added.json': JSON.stringify({ text: 'carried </script><!-- ünïcode' }),
          });
        assert.equal(made.status, 0, made.stderr);
        added = await browser.newPage();
        await added.goto(pathToFileURL(path.join(folder, 'page.html')).href);
        await added.waitFor(() => document.body.dataset.added !== undefined);
        const seen = await added.evaluate(() => ({
          text: document.body.dataset.added,
          outline: getComputedStyle(document.body).outlineColor,
          programs: document.querySelectorAll('.program').length,
        }));
        assert.deepEqual(seen, { text: 'carried </script><!-- ünïcode', outline: 'rgb(1, 2, 3)', programs: 3 });
      } finally {
        await added?.close();
        fs.rmSync(folder, { recursive: true, force: true });
      }
    });

    test('the editor of the learner\'s own rule says, in one line, that it needs the site', async () => {
      const said = await page.evaluate(() => {
        const part = document.querySelector('.program[data-program="Chosen_Order"] .your-rule');
        return { notes: [...part.querySelectorAll('p')].map((note) => note.textContent), editors: part.querySelectorAll('.cm-editor, button').length };
      });
      assert.equal(said.notes.length, 1);
      assert.match(said.notes[0], /needs the site/);
      assert.equal(said.editors, 0);
      assert.ok(fs.statSync(singleFile).size < 2e6, `the single file is ${fs.statSync(singleFile).size} bytes`);
    });

    test('nothing was requested but the file itself, and no error logged', async () => {
      // Runs after the tests that load and run every program in this page.
      await checkNothingRequested(page, url);
      assert.deepEqual(page.errors, []);
    });
  });
}
