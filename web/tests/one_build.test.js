// One build per program, in every engine: once a learner's version has
// compiled, "Your own numbers" and "Your own rule" sort with its
// exchange_sort, in the learner's Worker, and mark its own lines; a
// version that does not compile leaves the last that did, and says so;
// "All files back to the original" and "Run the original" go back. Each
// expected step is computed here from the edited algorithm.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { describeWatchedPage, loadWatchedPage, readSortView, seenRecording } from './call_view_helpers.js';
import { siteDir } from './site_server.js';
import { earlyStoppingSteps, expectedSort } from './documented_sort.js';
import { earlyStopEdits, editByKeys, editedText, lineHolding, runVersion, sectionOf } from './source_editing_helpers.js';
import { compileAndSort, showEditor, typeRule } from './own_rule_helpers.js';

const sortFile = 'sorting/exchange_sort.cpp';
const sortText = fs.readFileSync(path.join(siteDir, 'source', sortFile), 'utf8');
const { edits: earlyStop } = earlyStopEdits(sortText);
const earlyText = editedText(sortText, earlyStop);
const where = sectionOf('Chosen_Order');
const values = [1, 2, 3, 4];
// The call through the pointer, on its line in the file as each build has it.
const callPart = 'if (rule(data[j], data[j + 1]) != 0) {';
const callLine = { version: lineHolding(earlyText, callPart), original: lineHolding(sortText, callPart) };
const learnerRule = '#include "exchange_sort.hpp"\n\nint my_growing(std::int32_t left, std::int32_t right)\n{\nreturn right < left ? 1 : 0;\n}';

const stepsOf = (recording) => recording.steps.map(({ pass, position, left, right, result, exchanged }) => ({ pass, position, left, right, result, exchanged }));

// Sorts the numbers by "Your own numbers" with the rule, and resolves to
// what the form then says: its build line, its error, and the recording
// shown (null where none came).
async function sortOwnNumbers(page, rule) {
  const before = await page.evaluate(() => window.sortCalls.length);
  await page.evaluate(({ typed, ruleName }) => {
    const form = document.querySelector('.own-numbers');
    form.querySelector('.own-values').value = typed;
    form.querySelector('.own-rule').value = ruleName;
    form.querySelector('.own-error').textContent = '';
  }, { typed: values.join(' '), ruleName: rule });
  await page.click(`${where} .own-sort`);
  await page.waitFor((count) => window.sortCalls.length > count || document.querySelector('.own-numbers .own-error').textContent !== '',
    before, 120000);
  const said = await page.evaluate(() => ({
    build: document.querySelector('.own-numbers .own-build').textContent,
    error: document.querySelector('.own-numbers .own-error').textContent,
  }));
  const shown = await page.evaluate((count) => window.sortCalls.length > count, before);
  return { ...said, recording: shown ? await seenRecording(page, 'own') : null };
}

// What the player says it shows.
const titleOf = (page) => page.evaluate((at) => document.querySelector(`${at} .sort-player .recording-title`).textContent, where);

// The line of exchange_sort.cpp marked as the call at the player's first
// step, and its text as the pane shows it.
async function markedCall(page) {
  await page.evaluate((at) => document.querySelector(`${at} .sort-player .step-forward`).click(), where);
  const view = await page.evaluate(readSortView, 'Chosen_Order');
  const call = view.marks.find((mark) => mark.file === sortFile && mark.kind === 'call');
  return call ? { line: call.line, text: call.text.trim() } : null;
}

describeWatchedPage('one build per program: the learner\'s version in every view', (opened) => {
  async function freshPage() {
    const { page, server } = opened;
    await page.evaluate(() => localStorage.clear());
    await loadWatchedPage(page, server.url);
    return page;
  }

  test('a sort that stops early, run once, sorts own numbers 1 2 3 4 and the learner\'s rule in 3 calls marked in its file; a failed compile keeps it; back to the original, 9', async () => {
    const page = await freshPage();
    assert.match((await sortOwnNumbers(page, 'growing_rule')).build, /^Sorted by the original exchange_sort\.$/);
    await editByKeys(page, 'Chosen_Order', sortFile, earlyStop, earlyText);
    const ran = await runVersion(page, 'Chosen_Order', ['1']);
    // The status is said with the transcript, which alone would hide it.
    assert.equal(ran.status, 'Your version exited with status 0.', `${ran.status}\n${ran.transcript}`);
    assert.equal(await titleOf(page), 'Your version of Chosen_Order, run: your exchange_sort with growing_rule');

    for (const rule of ['decreasing_rule', 'growing_rule']) {
      const sorted = await sortOwnNumbers(page, rule);
      assert.equal(sorted.error, '');
      assert.deepEqual(stepsOf(sorted.recording), earlyStoppingSteps(values, rule), rule);
      assert.equal(sorted.recording.lines.call.line, callLine.version);
      assert.match(sorted.build, /^Sorted by your version of exchange_sort/);
    }
    assert.equal((await seenRecording(page, 'own')).steps.length, 3);
    assert.deepEqual(await markedCall(page), { line: callLine.version, text: callPart });
    const title = await page.evaluate((at) => document.querySelector(`${at} .sort-player`).textContent, where);
    assert.match(title, /Your numbers, sorted by your version of exchange_sort with growing_rule/);

    await showEditor(page);
    await typeRule(page, learnerRule);
    const ruled = await compileAndSort(page, values);
    assert.equal(ruled.message, 'my_growing compiled: your version of exchange_sort called it 3 times, as the steps below show.');
    assert.deepEqual(stepsOf(ruled.recording), earlyStoppingSteps(values, 'growing_rule'));
    assert.equal(ruled.recording.lines.call.line, callLine.version);

    // A change that does not compile: the last build that did goes on.
    await editByKeys(page, 'Chosen_Order', sortFile, [{ line: callLine.version, type: ' ;;; oops' }],
      editedText(earlyText, [{ line: callLine.version, type: ' ;;; oops' }]));
    const failed = await runVersion(page, 'Chosen_Order', []);
    assert.match(failed.status, /^Your version did not compile: .* The page goes on using the last version that compiled\.$/);
    const kept = await sortOwnNumbers(page, 'growing_rule');
    assert.equal(kept.recording.steps.length, 3);
    assert.match(kept.build, /did not compile: this is the last version that did/);

    await page.click(`${where} .source-back-all`);
    const back = await sortOwnNumbers(page, 'growing_rule');
    assert.deepEqual(stepsOf(back.recording), stepsOf(expectedSort(values, 'growing_rule')));
    assert.equal(back.recording.lines.call.line, callLine.original);
    assert.deepEqual(await markedCall(page), { line: callLine.original, text: callPart });
    assert.equal(back.build, 'Sorted by the original exchange_sort.');
    const ruledBack = await compileAndSort(page, values);
    assert.equal(ruledBack.recording.steps.length, 9);
  });

  test('"Run the original" goes back to the original for every view', async () => {
    const page = await freshPage();
    await editByKeys(page, 'Chosen_Order', sortFile, earlyStop, earlyText);
    await runVersion(page, 'Chosen_Order', ['1']);
    assert.equal((await sortOwnNumbers(page, 'growing_rule')).recording.steps.length, 3);
    assert.equal(await page.evaluate((at) => document.querySelector(`${at} button.run`).textContent, where), 'Run the original');
    await page.click(`${where} button.run`);
    await page.waitFor((at) => document.querySelector(`${at} .transcript`).textContent.endsWith(': '), where);
    await page.type('1');
    await page.press('Enter');
    await page.waitFor((at) => /^Exited/.test(document.querySelector(`${at} .status`).textContent), where);
    const run = await seenRecording(page, 'Chosen_Order');
    assert.equal(run.steps.length, 81);
    assert.equal(await titleOf(page), 'Chosen_Order\'s run: its exchange_sort with growing_rule');
    assert.equal(run.build, undefined);
    const sorted = await sortOwnNumbers(page, 'growing_rule');
    assert.equal(sorted.recording.steps.length, 9);
    assert.equal(sorted.build, 'Sorted by the original exchange_sort.');
  });
});
