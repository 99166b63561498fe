// What is typed into a console before the program asks for it, in every
// engine: lines and the end of input typed while the site's program loads,
// or while the learner's version compiles, are shown as they are typed and
// given to the program's reads in order, as at a terminal.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { describeWatchedPage, loadWatchedPage } from './call_view_helpers.js';
import { menuPrompt } from './dialogues.js';
import { serve, siteDir } from './site_server.js';
import { editByKeys, editedText, lineHolding, sectionOf, typeAtTop } from './source_editing_helpers.js';

const menu = sectionOf('Action_Table_Menu');
const menuFile = 'menu/action_table_menu.cpp';
const menuText = fs.readFileSync(path.join(siteDir, 'source', menuFile), 'utf8');
const menuError = 'Action_Table_Menu: expected a number (0 to 2, or 3 to exit)\n';
const action = (choice) => `You enter ${choice}, this call function ${choice + 1}\n\n`;

// In the page: what the console shows, its standard error apart.
function consoleOf(where) {
  const part = document.querySelector(where);
  return {
    status: part.querySelector('.status').textContent,
    transcript: part.querySelector('.transcript').textContent,
    errors: [...part.querySelectorAll('.transcript .err')].map((piece) => piece.textContent),
    answer: part.querySelector('input.answer').value,
  };
}

// Types each step: a line sent with Enter, or { typed } ended by Ctrl+D.
async function typeSteps(page, steps) {
  for (const step of steps) {
    if (typeof step === 'string') {
      await page.type(step);
      await page.press('Enter');
    } else {
      if (step.typed) await page.type(step.typed);
      await page.press('Control+d');
    }
  }
}

// Each case: what is typed ahead, and the console once the run has ended.
const cases = [
  {
    name: 'two lines',
    steps: ['1', '3'],
    transcript: `1\n3\n${menuPrompt}${action(1)}${menuPrompt}You enter 3 for exit`,
    errors: [],
    exitStatus: 0,
  },
  {
    name: 'a line, then a part of one ended by Ctrl+D',
    steps: ['2', { typed: '0' }],
    transcript: `2\n0${menuPrompt}${action(2)}${menuPrompt}${action(0)}${menuPrompt}\n${menuError}`,
    errors: [menuError],
    exitStatus: 1,
  },
  {
    name: 'the end of input alone',
    steps: [{ typed: '' }],
    transcript: `${menuPrompt}\n${menuError}`,
    errors: [menuError],
    exitStatus: 1,
  },
];

describeWatchedPage('what is typed ahead into a console', (opened) => {
  test('typed while the program loads: shown at once, and read in order once it runs', async () => {
    const wasm = fs.readFileSync(path.join(siteDir, 'Action_Table_Menu.wasm'));
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const slow = await serve(siteDir, { '/Action_Table_Menu.wasm': held });
    const page = await opened.browser.newPage({ width: 1200, height: 900 });
    try {
      await loadWatchedPage(page, slow.url);
      await page.click(`${menu} button.run`);
      await typeSteps(page, ['1', '3']);
      const loading = await page.evaluate(consoleOf, menu);
      assert.deepEqual({ status: loading.status, transcript: loading.transcript, answer: loading.answer },
        { status: 'Loading…', transcript: '1\n3\n', answer: '' });
      release(wasm);
      await page.waitFor((where) => /^Exited/.test(document.querySelector(`${where} .status`).textContent), menu, 30000);
      const shown = await page.evaluate(consoleOf, menu);
      assert.equal(shown.transcript, cases[0].transcript);
      assert.equal(shown.status, 'Exited with status 0');
      assert.deepEqual(page.errors, []);
    } finally {
      release(wasm);
      await page.close();
      await slow.close();
    }
  });

  for (const { name, steps, transcript, errors, exitStatus } of cases) {
    test(`typed while the learner's version compiles, ${name}: shown at once, and read in order once it runs`, async () => {
      const { page, server } = opened;
      await page.evaluate(() => localStorage.clear());
      await loadWatchedPage(page, server.url);
      await typeAtTop(page, menu, menuFile, '// typed ahead');
      await page.click(`${menu} .source-run-version`);
      await page.evaluate((where) => document.querySelector(`${where} input.answer`).focus(), menu);
      await typeSteps(page, steps);
      // The compile takes seconds: all was typed before the version ran.
      const compiling = await page.evaluate(consoleOf, menu);
      assert.equal(compiling.status, 'Compiling your version…');
      assert.equal(compiling.answer, '');
      assert.equal(compiling.transcript, steps.map((step) => (typeof step === 'string' ? `${step}\n` : step.typed)).join(''));
      await page.waitFor((where) => {
        const status = document.querySelector(`${where} .status`).textContent;
        return status !== 'Your version is running' && !status.startsWith('Compiling');
      }, menu, 180000);
      const shown = await page.evaluate(consoleOf, menu);
      assert.equal(shown.transcript, transcript);
      assert.deepEqual(shown.errors, errors);
      assert.equal(shown.status, `Your version exited with status ${exitStatus}.`);
    });
  }

  test('typed while the learner\'s version runs, before it reads again: shown at once, and given to it together', async () => {
    const { page, server } = opened;
    await page.evaluate(() => localStorage.clear());
    await loadWatchedPage(page, server.url);
    // The second action spins a while before it writes: some hundred million steps.
    const edits = [{ line: lineHolding(menuText, 'this call function 2') - 1,
      lines: ['for (volatile int spin = 0; spin < 30000000; spin = spin + 1) {', '}'] }];
    await editByKeys(page, 'Action_Table_Menu', menuFile, edits, editedText(menuText, edits));
    await page.click(`${menu} .source-run-version`);
    await page.waitFor((where) => document.querySelector(`${where} .status`).textContent === 'Your version is running'
      && document.querySelector(`${where} .transcript`).textContent.endsWith(': '), menu, 180000);
    await page.evaluate((where) => document.querySelector(`${where} input.answer`).focus(), menu);
    await typeSteps(page, ['1']);
    const sent = Date.now();
    await typeSteps(page, ['3']);
    const typedIn = Date.now() - sent;
    const typed = await page.evaluate(consoleOf, menu);
    await page.waitFor((where) => /exited/.test(document.querySelector(`${where} .status`).textContent), menu, 60000);
    console.log(`# the second line typed ${typedIn} ms after the first was sent; the version ended ${Date.now() - sent} ms after`);
    assert.equal(typed.transcript, `${menuPrompt}1\n3\n`, 'the version answered the first line before the second was typed');
    const shown = await page.evaluate(consoleOf, menu);
    assert.equal(shown.transcript, `${menuPrompt}1\n3\n${action(1)}${menuPrompt}You enter 3 for exit`);
    assert.equal(shown.status, 'Your version exited with status 0.');
  });
});
