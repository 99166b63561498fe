// Nothing stale, in every engine: each sentence, mark and set of steps of a
// program's section is cleared by the move that ends its truth. Each test
// is one move of the table in docs/one-build.md, made as a learner makes
// it, with what stood before it checked first, so that a test cannot pass
// because nothing was shown.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { describeWatchedPage, loadWatchedPage, runChosenOrder } from './call_view_helpers.js';
import { siteDir } from './site_server.js';
import { editByKeys, editedText, lineHolding, runVersion, sectionOf } from './source_editing_helpers.js';
import { compileAndSort, showEditor, typeRule } from './own_rule_helpers.js';

const where = sectionOf('Chosen_Order');
const original = (file) => fs.readFileSync(path.join(siteDir, 'source', file), 'utf8');
const sortFile = 'sorting/exchange_sort.cpp';
const headerFile = 'sorting/exchange_sort.hpp';
const mainFile = 'sorting/chosen_order.cpp';

// In the page: what the section shows that a move may leave stale.
function sectionShows(at) {
  const part = document.querySelector(at);
  const holder = (file) => part.querySelector(`.source[data-file="${file}"]`);
  return {
    sourceMessage: part.querySelector('.source-message').textContent,
    errorsIn: [...part.querySelectorAll('.source.has-errors')].map((each) => each.dataset.file),
    playerShown: !part.querySelector('.sort-player').hidden,
    ruleMessage: part.querySelector('.your-rule-message')?.textContent ?? '',
    diagnosticsShown: !(part.querySelector('.your-rule-diagnostics')?.hidden ?? true),
    sortMarked: holder('sorting/exchange_sort.cpp')?.classList.contains('has-marks') ?? false,
  };
}
const shows = (page) => page.evaluate(sectionShows, where);

// Picks the example of that title in "Start from".
async function chooseExample(page, title) {
  await page.evaluate(({ at, wanted }) => {
    const chooser = document.querySelector(`${at} .your-rule-example`);
    chooser.value = [...chooser.options].find((option) => option.textContent === wanted).value;
    chooser.dispatchEvent(new Event('change', { bubbles: true }));
  }, { at: where, wanted: title });
}

// Clicks the "Back to the original" of the file's pane.
async function paneBack(page, file) {
  await page.evaluate(({ at, name }) => {
    document.querySelector(`${at} .source[data-file="${name}"]`).closest('details').querySelector('.source-back').click();
  }, { at: where, name: file });
}

// What the pane's own button said beside it.
const paneSaid = (page, file) => page.evaluate(({ at, name }) => document.querySelector(`${at} .source[data-file="${name}"]`)
  .closest('details').querySelector('.source-file-said').textContent, { at: where, name: file });

describeWatchedPage('nothing stale: each move clears what it ends', (opened) => {
  async function freshPage() {
    const { page, server } = opened;
    await page.evaluate(() => localStorage.clear());
    await loadWatchedPage(page, server.url);
    return page;
  }

  test('a file brought back offers Undo; the Undo done, the offer is gone', async () => {
    const page = await freshPage();
    const edits = [{ line: 1, type: ' // mine' }];
    await editByKeys(page, 'Chosen_Order', sortFile, edits, editedText(original(sortFile), edits));
    await paneBack(page, sortFile);
    assert.match(await paneSaid(page, sortFile), /is back to the original: Undo/);
    await page.click(`${where} .source[data-file="${sortFile}"] .cm-content`);
    await page.press('Control+z');
    await page.waitFor(({ at, name }) => document.querySelector(`${at} .source[data-file="${name}"]`).closest('details').classList.contains('changed'),
      { at: where, name: sortFile });
    assert.equal(await paneSaid(page, sortFile), '');
    assert.equal((await shows(page)).sourceMessage, '');
  });

  test('an error in chosen_order.cpp made by a changed header is cleared once the header is back', async () => {
    const page = await freshPage();
    const header = original(headerFile);
    const line = lineHolding(header, 'inline constexpr int data_size = 10;');
    const edits = [{ line, erase: 'data_size = 10;'.length, type: 'data_count = 10;' }];
    await editByKeys(page, 'Chosen_Order', headerFile, edits, editedText(header, edits));
    const ran = await runVersion(page, 'Chosen_Order', []);
    assert.match(ran.status, /^Your version did not compile/);
    assert.ok((await shows(page)).errorsIn.includes(mainFile), 'the header\'s change is marked where it breaks chosen_order.cpp');
    await paneBack(page, headerFile);
    assert.deepEqual((await shows(page)).errorsIn, []);
  });

  test('a version\'s steps are cleared once every file is back to the original', async () => {
    const page = await freshPage();
    const edits = [{ line: 1, type: ' // mine' }];
    await editByKeys(page, 'Chosen_Order', sortFile, edits, editedText(original(sortFile), edits));
    await runVersion(page, 'Chosen_Order', ['1']);
    assert.equal((await shows(page)).playerShown, true);
    await page.click(`${where} .source-back-all`);
    const after = await shows(page);
    assert.equal(after.playerShown, false);
    assert.equal(after.sortMarked, false);
  });

  test('the steps of the original\'s run stay when an example is chosen; the rule\'s steps, and Clang\'s words, do not', async () => {
    const page = await freshPage();
    await runChosenOrder(page, '1');
    await showEditor(page);
    await chooseExample(page, 'Evens before odds');
    assert.equal((await shows(page)).playerShown, true, 'a run of the program is not the rule\'s');

    const sorted = await compileAndSort(page, [3, 1, 2]);
    assert.ok(sorted.recording, sorted.message);
    assert.equal((await shows(page)).playerShown, true);
    await chooseExample(page, 'By the last digit');
    const afterSorted = await shows(page);
    assert.deepEqual({ player: afterSorted.playerShown, message: afterSorted.ruleMessage }, { player: false, message: '' });

    await typeRule(page, 'int broken(int left, int right)\n{\nreturn left >;\n}');
    const failed = await compileAndSort(page, [3, 1, 2]);
    assert.match(failed.message, /Clang found/);
    assert.equal((await shows(page)).diagnosticsShown, true);
    await chooseExample(page, 'Evens before odds');
    const afterFailed = await shows(page);
    // What the form says now is of the choice, which replaced what was typed.
    assert.deepEqual({ diagnostics: afterFailed.diagnosticsShown, message: afterFailed.ruleMessage },
      { diagnostics: false, message: 'Your rule was replaced by the example: Undo in the editor (Ctrl+Z) brings it back.' });
  });
});
