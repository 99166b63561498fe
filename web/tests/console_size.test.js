// What one console holds of a run that writes much, in every engine: a
// learner's version of the menu whose action writes 900,000 characters is
// answered line after line, and the console keeps only its last characters,
// from the start of a line, one line above them saying how many went.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { describeWatchedPage, loadWatchedPage } from './call_view_helpers.js';
import { menuPrompt } from './dialogues.js';
import { siteDir } from './site_server.js';
import { editByKeys, editedText, lineHolding, sectionOf } from './source_editing_helpers.js';
import { pageModule } from './built_site.js';

const { transcriptLimit } = await pageModule('views/console_transcript.js');
const menu = sectionOf('Action_Table_Menu');
const menuFile = 'menu/action_table_menu.cpp';
const menuText = fs.readFileSync(path.join(siteDir, 'source', menuFile), 'utf8');
const linesWritten = 9000;
const written = `You enter 0, this call function 1\n\n${`${'.'.repeat(99)}\n`.repeat(linesWritten)}`;
const answers = 12;

// In the page: the console's status, what it holds, and its line of what went.
function consoleOf(where) {
  const part = document.querySelector(where);
  const dropped = part.querySelector('.console .dropped');
  return {
    status: part.querySelector('.status').textContent,
    transcript: part.querySelector('.transcript').textContent,
    dropped: !dropped || dropped.hidden ? null : dropped.textContent,
  };
}

describeWatchedPage('the size of a console', (opened) => {
  test(`a version that writes ${written.length.toLocaleString('en')} characters a line, answered ${answers} times: the console holds its last ${transcriptLimit.toLocaleString('en')} and says how many went`, async () => {
    const { page, server } = opened;
    await page.evaluate(() => localStorage.clear());
    await loadWatchedPage(page, server.url);
    const edits = [{
      line: lineHolding(menuText, 'this call function 1'),
      lines: [`for (int line = 0; line < ${linesWritten}; ++line) {`, 'std::cout << std::string(99, \'.\') << \'\\n\';', '}'],
    }];
    await editByKeys(page, 'Action_Table_Menu', menuFile, edits, editedText(menuText, edits));
    await page.click(`${menu} .source-run-version`);
    const prompted = () => page.waitFor((where) => {
      const status = document.querySelector(`${where} .status`).textContent;
      return status !== 'Your version is running' && !status.startsWith('Compiling')
        ? 'ended' : status === 'Your version is running' && document.querySelector(`${where} .transcript`).textContent.endsWith(': ');
    }, menu, 180000);
    assert.equal(await prompted(), true);
    await page.evaluate((where) => document.querySelector(`${where} input.answer`).focus(), menu);
    const times = [];
    for (let answer = 0; answer < answers; answer++) {
      await page.type('0');
      const sent = Date.now();
      await page.press('Enter');
      assert.equal(await prompted(), true, JSON.stringify((await page.evaluate(consoleOf, menu)).status));
      times.push(Date.now() - sent);
    }
    console.log(`# ms from Enter to the next prompt, answer by answer: ${times.join(' ')}`);
    await page.type('3');
    await page.press('Enter');
    await page.waitFor((where) => /exited/.test(document.querySelector(`${where} .status`).textContent), menu, 60000);
    const shown = await page.evaluate(consoleOf, menu);
    assert.equal(shown.status, 'Your version exited with status 0.');
    const whole = `${menuPrompt}${`0\n${written}${menuPrompt}`.repeat(answers)}3\nYou enter 3 for exit`;
    const kept = shown.transcript;
    assert.ok(kept.length <= transcriptLimit, `the console holds ${kept.length} characters`);
    assert.ok(whole.endsWith(kept), 'what the console holds is not the end of what was written and typed');
    const gone = whole.length - kept.length;
    assert.equal(whole[gone - 1], '\n', 'what the console holds does not begin at the start of a line');
    // No more went than the one line begun at the limit.
    assert.ok(kept.length > transcriptLimit - 100, `the console holds only ${kept.length} characters`);
    assert.equal(shown.dropped, `The first ${gone.toLocaleString('en')} characters of this run are not kept here: `
      + `a console holds its last ${transcriptLimit.toLocaleString('en')}.\n`);
  });
});
