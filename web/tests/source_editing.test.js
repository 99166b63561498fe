// The learner's version of a program, as they make it in the source panes,
// in every engine, by clicks and keys: a file typed into says it changed;
// its own button and the program's bring back the site's text, and Undo the
// change; "Run your version" runs every file as the panes hold them, and
// Clang's errors are marked in them; the changes are kept across a reload; a link brings them into a fresh
// browser, leaves the address once they change, or says why it cannot.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { growingRows, readSourcePanes } from './dialogues.js';
import { pageModule } from './built_site.js';
import { caretsIn } from './own_rule_helpers.js';
import { showPane as showOpenPane, typeAtTop as typeAtTopOf } from './source_editing_helpers.js';

const section = '.program[data-program="Chosen_Order"]';
const sortFile = 'sorting/exchange_sort.cpp';
const headerFile = 'sorting/exchange_sort.hpp';
const { versionLink } = await pageModule('core/shared_work.js');
const listed = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8')).Chosen_Order;
const originals = Object.fromEntries(listed.map((file) => [file, fs.readFileSync(path.join(siteDir, 'source', file), 'utf8')]));
// What the learner types at the top of a file, and the file it makes.
const typed = '// mine';
const edited = (file) => `${typed}\n${originals[file]}`;

const showPane = (page, file) => showOpenPane(page, section, file);
const typeAtTop = (page, file, text) => typeAtTopOf(page, section, file, text);

// In the page: what a pane shows (its name, its mark, its button) and the
// program's buttons.
function panesShown({ where, name }) {
  const details = document.querySelector(`${where} .source[data-file="${name}"]`).closest('details');
  const actions = document.querySelector(`${where} .source-actions`);
  return {
    name: details.querySelector('summary').textContent,
    changed: details.classList.contains('changed'),
    backShown: !details.querySelector('.source-back').closest('[hidden]'),
    runOpen: !actions.querySelector('.source-run-version').disabled,
    linkOpen: !actions.querySelector('.source-version-copy-link').disabled,
    backAllShown: !actions.querySelector('.source-back-all').hidden,
    message: document.querySelector(`${where} .source-message`).textContent,
  };
}
// That, and the text of its file as its pane draws it, read line by line.
async function shown(page, file) {
  const read = (await page.evaluate(readSourcePanes, 'Chosen_Order')).find(({ name }) => name.startsWith(file));
  return { ...await page.evaluate(panesShown, { where: section, name: file }), text: read.code, numbered: read.numbered };
}

// What a pane shows of a file, changed or not.
const unchangedPane = (file) => ({ name: file, changed: false, backShown: false, text: originals[file], numbered: true });
const changedPane = (file) => ({ name: `${file} — changed`, changed: true, backShown: true, text: edited(file), numbered: true });
const paneOf = ({ name, changed, backShown, text, numbered }) => ({ name, changed, backShown, text, numbered });
const buttonsOf = ({ runOpen, linkOpen, backAllShown }) => ({ runOpen, linkOpen, backAllShown });
const noneChanged = { runOpen: false, linkOpen: false, backAllShown: false };
const someChanged = { runOpen: true, linkOpen: true, backAllShown: true };

const { run: engines, skipped } = availableEngines();
for (const { name, reason } of skipped) test(`the learner's version of a program in ${name}`, { skip: reason });

for (const engine of engines) {
  describe(`the learner's version of a program in ${engine}`, () => {
    let browser;
    let server;
    const pages = [];
    const newPage = async () => {
      const page = await browser.newPage({ width: 1280, height: 1000 });
      pages.push(page);
      return page;
    };

    before(async () => {
      server = await serve();
      browser = await launch(engine);
    });

    after(async () => {
      for (const page of pages) assert.deepEqual(page.errors, []);
      await browser?.close();
      await server?.close();
    });

    test('a file typed into says it changed; its own button, and the program\'s, bring back the original, and Ctrl+Z the change', async () => {
      const page = await newPage();
      await page.goto(server.url);
      await showPane(page, sortFile);
      assert.deepEqual(paneOf(await shown(page, sortFile)), unchangedPane(sortFile));
      assert.deepEqual(buttonsOf(await shown(page, sortFile)), noneChanged);

      await typeAtTop(page, sortFile, typed);
      assert.deepEqual(paneOf(await shown(page, sortFile)), changedPane(sortFile));
      assert.deepEqual(buttonsOf(await shown(page, sortFile)), someChanged);

      // Its words stand where the button was, in the window, not at the top of the sources.
      const buttonAt = await page.evaluate((where) => {
        const box = document.querySelector(`${where} .source-file.changed .source-back`).getBoundingClientRect();
        return { top: box.top, bottom: box.bottom };
      }, section);
      await page.click(`${section} .source-file.changed .source-back`);
      const back = await shown(page, sortFile);
      assert.deepEqual(paneOf(back), unchangedPane(sortFile));
      assert.deepEqual(buttonsOf(back), noneChanged);
      const said = await page.evaluate((where) => {
        const words = document.querySelector(`${where} .source[data-file="sorting/exchange_sort.cpp"]`)
          .closest('details').querySelector('.source-file-said');
        const box = words.getBoundingClientRect();
        return { text: words.textContent, role: words.getAttribute('role'), top: box.top, bottom: box.bottom, height: innerHeight };
      }, section);
      assert.equal(said.text, `${sortFile} is back to the original: Undo in its pane (Ctrl+Z) brings your change back.`);
      assert.equal(said.role, 'status');
      assert.ok(said.top < buttonAt.bottom && buttonAt.top < said.bottom,
        `the words stand at ${said.top} to ${said.bottom} px, the button stood at ${buttonAt.top} to ${buttonAt.bottom} px`);
      assert.ok(said.top >= 0 && said.bottom <= said.height, `the words stand at ${said.top} to ${said.bottom} px, out of the window`);
      // The button hid itself: the focus is in the file's text, where Undo works at once.
      assert.equal(await page.evaluate(() => document.activeElement?.closest('.source')?.dataset.file ?? null), sortFile);
      await page.press('Control+z');
      assert.deepEqual(paneOf(await shown(page, sortFile)), changedPane(sortFile));
      assert.equal(await page.evaluate((where) => document.querySelector(`${where} .source-file.changed .source-file-said`).textContent, section), '',
        'the words on the button stay once the file is changed again');

      await typeAtTop(page, headerFile, typed);
      await page.click(`${section} .source-back-all`);
      for (const file of [sortFile, headerFile]) assert.deepEqual(paneOf(await shown(page, file)), unchangedPane(file));
      assert.equal((await shown(page, sortFile)).message,
        'Every file is back to the original: Undo in a file\'s pane (Ctrl+Z) brings its change back.');
      await page.click(`${section} .source[data-file="${headerFile}"] .cm-scroller`);
      await page.press('Control+z');
      assert.deepEqual(paneOf(await shown(page, headerFile)), changedPane(headerFile));
      assert.deepEqual(paneOf(await shown(page, sortFile)), unchangedPane(sortFile));
    });

    test('"Run your version" compiles every file as the panes hold them and runs it in the console; Clang\'s error is marked on its line, in its file\'s pane', async () => {
      const page = await newPage();
      await page.goto(server.url);
      // Longer than the console is wide, so that Clang's lines there wrap.
      await typeAtTop(page, sortFile, `int broken = ${'0 + '.repeat(20)};`);
      await page.click(`${section} .source-run-version`);
      // The compiler's own first load comes first.
      const error = await page.waitFor(({ where, name }) => {
        const line = document.querySelector(`${where} .source.has-errors[data-file="${name}"] .cm-line.mark-error`);
        return line && { line: line.dataset.line, label: line.dataset.mark, open: line.closest('details').open };
      }, { where: section, name: sortFile }, 180000);
      assert.equal(error.line, '1');
      assert.match(error.label, /expected expression/);
      assert.equal(error.open, true);
      // In the console Clang's lines wrap, its caret under the character it points at.
      const clang = await page.evaluate(caretsIn, `${section} .console`);
      assert.equal(clang.cut, false, 'Clang\'s lines run out of the console at the side');
      assert.ok(clang.carets.length > 0, 'Clang drew no caret under a line');
      for (const { line, caret, pointed } of clang.carets) assert.ok(Math.abs(caret - pointed) <= 1, `${line}: the caret at ${caret} px, what it points at at ${pointed} px`);

      // Its file brought back, the mark goes; a change elsewhere runs, with every other file the site's.
      await page.click(`${section} .source-file.changed .source-back`);
      await page.waitFor((where) => document.querySelectorAll(`${where} .has-errors, ${where} .mark-error`).length === 0, section, 5000);
      await typeAtTop(page, listed[0], '[[maybe_unused]] const int said = std::puts("my version");');
      await typeAtTop(page, listed[0], '#include <cstdio>');
      await page.click(`${section} .source-run-version`);
      await page.waitFor((where) => document.querySelector(`${where} .transcript`).textContent.includes('Enter 2'), section, 180000);
      await page.evaluate((where) => document.querySelector(`${where} input.answer`).focus(), section);
      await page.type('1');
      await page.press('Enter');
      await page.waitFor((where) => /exited/.test(document.querySelector(`${where} .status`).textContent), section, 60000);
      const ran = await page.evaluate((where) => ({
        transcript: document.querySelector(`${where} .transcript`).textContent,
        status: document.querySelector(`${where} .status`).textContent,
      }), section);
      assert.equal(ran.status, 'Your version exited with status 0.');
      assert.match(ran.transcript, /my version/);
      assert.ok(ran.transcript.endsWith(`${growingRows}\n`), ran.transcript);
    });

    for (const size of [{ width: 1280, height: 720 }, { width: 390, height: 844 }]) {
      test(`at ${size.width} by ${size.height}, after a compile that failed, the first file with an error stands open in the window, its line and Clang's label in sight`, async () => {
        const page = await browser.newPage(size);
        pages.push(page);
        await page.goto(server.url);
        await typeAtTop(page, headerFile, 'int broken = ;');
        await page.evaluate((where) => document.querySelector(`${where} .source-run-version`).scrollIntoView({ block: 'start' }), section);
        await page.click(`${section} .source-run-version`);
        await page.waitFor(({ where, name }) => document.querySelector(`${where} .source.has-errors[data-file="${name}"] .cm-mark-label`) !== null,
          { where: section, name: headerFile }, 180000);
        // The view stands still once it has measured its lines.
        const place = await page.waitFor(async ({ where, name }) => {
          const frame = () => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); });
          const read = () => {
            const line = document.querySelector(`${where} .source[data-file="${name}"] .cm-line.mark-error`);
            const label = line.nextElementSibling.getBoundingClientRect();
            const box = line.getBoundingClientRect();
            return JSON.stringify({ open: line.closest('details').open, top: Math.round(box.top), bottom: Math.round(label.bottom) });
          };
          const first = read();
          await frame();
          return first === read() && JSON.parse(first);
        }, { where: section, name: headerFile }, 10000);
        assert.equal(place.open, true);
        assert.ok(place.top >= 0 && place.bottom <= size.height, `the line and its label stand at ${place.top} to ${place.bottom} px, the window ${size.height} px high`);
        await page.close();
      });
    }

    // The pane is brought into sight a frame or more after the errors come
    // (once its view stands): the learner, or a driver's click, may have
    // scrolled the page since, to reach a button; the page must not pull it back.
    test('after a compile that failed, a window scrolled elsewhere before the pane is brought into sight stays where it was scrolled to', async () => {
      const page = await newPage();
      await page.goto(server.url);
      await typeAtTop(page, headerFile, 'int broken = ;');
      await page.evaluate(({ where, name }) => {
        document.querySelector(`${where} .source-run-version`).scrollIntoView({ block: 'start' });
        const holder = document.querySelector(`${where} .source[data-file="${name}"]`);
        const watch = new MutationObserver(() => {
          if (!holder.classList.contains('has-errors')) return;
          watch.disconnect();
          requestAnimationFrame(() => { scrollTo(0, 0); window.scrolledAway = true; });
        });
        watch.observe(holder, { attributes: true, attributeFilter: ['class'] });
      }, { where: section, name: headerFile });
      await page.click(`${section} .source-run-version`);
      await page.waitFor(() => window.scrolledAway === true, null, 180000);
      const scrolled = await page.evaluate(() => new Promise((done) => {
        let frames = 0;
        const next = () => { if (++frames === 10) done(scrollY); else requestAnimationFrame(next); };
        requestAnimationFrame(next);
      }));
      assert.equal(scrolled, 0);
    });

    test('the changes are kept across a reload, each program\'s apart, and marked', async () => {
      const page = await newPage();
      await page.goto(server.url);
      await typeAtTop(page, sortFile, typed);
      await page.goto(server.url);
      await page.waitFor((where) => document.querySelector(`${where} .source-file.changed .cm-content`) !== null, section, 30000);
      await showPane(page, sortFile);
      assert.deepEqual(paneOf(await shown(page, sortFile)), changedPane(sortFile));
      assert.deepEqual(buttonsOf(await shown(page, sortFile)), someChanged);
      assert.equal(await page.evaluate(() => document.querySelectorAll('.source-file.changed').length), 1,
        'the same file of another program is changed too');
    });

    test('a link made in one browser opens the changed files in a fresh one; changed, the address leaves the link; a link that cannot be read changes nothing', async () => {
      const maker = await newPage();
      await maker.goto(server.url);
      await typeAtTop(maker, sortFile, typed);
      await maker.click(`${section} .source-version-copy-link`);
      const link = await maker.waitFor((where) => {
        const field = document.querySelector(`${where} .source-version-link`);
        return !field.hidden && field.value;
      }, section);
      assert.match(link, new RegExp(`^${server.url.replace(/\/$/, '')}/#version=[A-Za-z0-9_-]+$`));
      // Headless browsers may refuse the clipboard: the link is shown to be copied by hand. The
      // link stands before the clipboard answers, and the message only once it has.
      await maker.waitFor(({ where, said }) => said.includes(document.querySelector(`${where} .source-message`).textContent), {
        where: section,
        said: ['The link is copied: it holds the files you changed, and opens them wherever the page is served.',
          'The link is below: copy it by hand. It holds the files you changed.'],
      });

      const fresh = await newPage();
      await fresh.goto(link);
      await fresh.waitFor((where) => document.querySelector(`${where} .source-message`).textContent !== '', section, 30000);
      await showPane(fresh, sortFile);
      const opened = await shown(fresh, sortFile);
      assert.deepEqual(paneOf(opened), changedPane(sortFile));
      assert.deepEqual(buttonsOf(opened), someChanged);
      assert.equal(opened.message, 'This version came from a link: nothing runs until you press "Run your version".');

      // Changed, the version is the learner's: a reload brings back their change, not the link's files.
      await typeAtTop(fresh, sortFile, typed);
      assert.equal(await fresh.evaluate(() => location.hash), '');
      await fresh.goto(server.url);
      await showPane(fresh, sortFile);
      const twice = `${typed}\n${edited(sortFile)}`;
      assert.equal((await shown(fresh, sortFile)).text, twice);

      // A file that the program is not built from, beside one that it is:
      // the whole link is refused, the file that would fit included.
      const foreign = await versionLink({ program: 'Chosen_Order', files: { [sortFile]: '// theirs', 'sorting/not_built.cpp': '' } });
      for (const [broken, said, where] of [
        ['#version=@@', 'The version in this link could not be read (it holds characters that no link of the page holds): nothing was changed.', '.program'],
        [link.slice(link.indexOf('#'), -12), 'The version in this link could not be read (it is not whole): nothing was changed.', '.program'],
        [foreign, 'The version in this link holds sorting/not_built.cpp, which Chosen_Order is not built from: nothing was changed.', section],
      ]) {
        await fresh.goto(`${server.url}${broken}`);
        // A link that names no program is said by the first program's panes.
        const message = await fresh.waitFor((program) => document.querySelector(`${program} .source-message`).textContent,
          where, 30000);
        assert.equal(message, said);
        await showPane(fresh, sortFile);
        assert.equal((await shown(fresh, sortFile)).text, twice, 'the kept version stays');
      }
    });
  });
}
