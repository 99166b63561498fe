// "Line by line" in every engine: Chosen_Order run and answered 2 in its
// console, then its lines recorded in the learner's Worker and stepped by
// the keys and the buttons: the line marked in its pane, the frames and
// their variables, what changed, and the words of the live region, at a
// desktop's width and at a phone's, with nothing axe-core finds wrong. The
// lines themselves are checked against gdb under node (line_truth.test.js);
// here the values expected come from the program's own data.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { describeWatchedPage, loadWatchedPage, openChosenOrderLines, sectionOf, timeLineSteps } from './call_view_helpers.js';
import { expectedSort, sampleData } from './documented_sort.js';
import { earlyStopEdits, editByKeys, editedText, runVersion, typeAtTop } from './source_editing_helpers.js';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const where = sectionOf('Chosen_Order');

// What the line view shows, read in the page.
async function readLineView(page) {
  return page.evaluate(async (selector) => {
    const view = document.querySelector(`${selector} .line-view`);
    const frames = [...view.querySelectorAll('.line-frame')].map((frame) => ({
      name: frame.querySelector('.line-frame-name').textContent,
      variables: Object.fromEntries([...frame.querySelectorAll('.line-variable')].map((row) => [row.querySelector('dt').textContent,
        { value: row.querySelector('.line-cells') ? [...row.querySelectorAll('.line-cell')].map((cell) => cell.firstChild.textContent).join(' ')
          : row.querySelector('dd').firstChild?.textContent ?? '', changed: row.classList.contains('changed'),
        named: [...row.querySelectorAll('.line-cell.named')].map((cell) => `${cell.title}: ${cell.querySelector('.line-cell-name').textContent}`) }])),
    }));
    const marks = await window.readMarkedLines(document.querySelector(selector));
    return {
      count: view.querySelector('.line-count').textContent,
      words: view.querySelector('.line-words').textContent,
      live: view.querySelector('.line-words').getAttribute('aria-live'),
      frames,
      output: view.querySelector('.line-output').textContent,
      marks: marks.filter((mark) => mark.kind === 'line').map(({ file, line, inSight }) => ({ file, line, inSight })),
      focused: document.activeElement === view.querySelector('.line-view-body'),
      fits: view.scrollWidth <= view.clientWidth + 1,
    };
  }, where);
}

const stepOf = (shown) => Number(shown.count.split(' ')[1]);

// The call view's step, as its counter says it.
const callStep = (page) => page.evaluate((selector) => document.querySelector(`${selector} .sort-player .counter-step dd`).textContent, where);

// Every line that the panes mark, as its kind and place.
const markKinds = (page) => page.evaluate(async (selector) => (await window.readMarkedLines(document.querySelector(selector)))
  .map(({ kind, file, line }) => `${kind} ${file}:${line}`), where);

// What To cursor said, once it says something other than was.
async function cursorSaid(page, was = '') {
  await page.waitFor(({ selector, before }) => document.querySelector(`${selector} .line-cursor-said`).textContent !== before,
    { selector: where, before: was });
  return page.evaluate((selector) => document.querySelector(`${selector} .line-cursor-said`).textContent, where);
}

// Moves by a button or a key, and waits for the count to name another
// step, the sign that the move was made; toStep, where given, is the step
// it must lead to.
async function move(page, how, toStep) {
  const count = () => page.evaluate((selector) => document.querySelector(`${selector} .line-count`).textContent, where);
  const before = await count();
  if (how.startsWith('.')) await page.click(`${where} ${how}`);
  else await page.press(how);
  await page.waitFor(({ selector, was }) => document.querySelector(`${selector} .line-count`).textContent !== was, { selector: where, was: before });
  const shown = await readLineView(page);
  if (toStep !== undefined) assert.equal(stepOf(shown), toStep, `${how} led to ${shown.count}: ${shown.words}`);
  return shown;
}

// Runs Chosen_Order answered 2 and opens its lines; took: the time from
// the click to the first step drawn, as the page measured it.
async function openLines(page) {
  const took = await openChosenOrderLines(page);
  return { ...await readLineView(page), took };
}

async function audit(page) {
  // eslint-disable-next-line no-eval
  await page.evaluate((source) => { if (!window.axe) (0, eval)(source); }, axeSource);
  return page.evaluate(async (selector) => {
    const rules = Object.fromEntries(window.axe.getRules(['wcag22aa']).map((rule) => [rule.ruleId, { enabled: true }]));
    const results = await window.axe.run(document.querySelector(selector), { resultTypes: ['violations'], rules });
    return results.violations.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  }, where);
}

describeWatchedPage('the line view of a run', (opened) => {
  test('Chosen_Order answered 2: stepped by keys and buttons into exchange_sort and its rule, the frames, values, marks and words as the run made them', async (t) => {
    const { page } = opened;
    const first = await openLines(page);
    t.diagnostic(`from "Line by line" to the first step: ${first.took.toFixed(0)} ms`);
    assert.match(first.count, /^Step 1 of \d+$/);
    assert.equal(first.words, 'sorting/chosen_order.cpp, line 18');
    assert.equal(first.live, 'polite');
    assert.ok(first.focused);
    assert.deepEqual(first.frames.map((frame) => frame.name), ['main sorting/chosen_order.cpp:18']);
    assert.equal(first.frames[0].variables.working_data.value, 'not set yet');
    assert.deepEqual(first.marks, [{ file: 'sorting/chosen_order.cpp', line: 18, inSight: true }]);

    // The copy of the sample data has run: its cells, marked as changed.
    const second = await move(page, 'ArrowRight', 2);
    assert.equal(second.words, `sorting/chosen_order.cpp, line 20: working_data = ${sampleData.join(', ')}`);
    assert.deepEqual(second.frames[0].variables.working_data, { value: sampleData.join(' '), changed: true, named: [] });
    await move(page, 'ArrowRight', 3);
    // Over the flush: the next line of main, its prompt written.
    const afterFlush = await move(page, '.line-over', 7);
    assert.equal(afterFlush.words.split(':')[0], 'sorting/chosen_order.cpp, line 26');
    assert.match(afterFlush.output, /Enter 2 for sorting in the decreasing order: $/);
    assert.deepEqual(afterFlush.frames.map((frame) => frame.name), ['main sorting/chosen_order.cpp:26']);
    // On to the call of exchange_sort with decreasing_rule, over the row written, then into it.
    let shown = afterFlush;
    for (let moves = 0; !shown.words.startsWith('sorting/chosen_order.cpp, line 43'); moves++) {
      shown = await move(page, 'ArrowDown');
      assert.equal(shown.frames.length, 1, shown.words);
      assert.ok(moves < 10, shown.words);
    }
    const atCall = stepOf(shown);
    const inSort = await move(page, '.line-next', atCall + 1);
    assert.deepEqual(inSort.frames.map((frame) => frame.name), ['main sorting/chosen_order.cpp:43', 'exchange_sort sorting/exchange_sort.cpp:38']);
    assert.equal(inSort.frames[1].variables.size.value, String(sampleData.length));
    assert.equal(inSort.frames[1].variables.data.value, '&working_data[0] (in main)');
    assert.match(inSort.frames[1].variables.rule.value, /^entry \d+: decreasing_rule$/);
    assert.deepEqual(inSort.marks, [{ file: 'sorting/exchange_sort.cpp', line: 38, inSight: true }]);
    const pass = await move(page, 'ArrowRight', atCall + 2);
    assert.equal(pass.words, 'sorting/exchange_sort.cpp, line 39: pass = 1');
    assert.equal(pass.frames[1].variables.j.value, 'not set yet');
    const j = await move(page, 'ArrowRight', atCall + 3);
    assert.equal(j.words, 'sorting/exchange_sort.cpp, line 40: j = 0');
    // The cells that the line reads through data, named in main's array.
    assert.deepEqual(j.frames[0].variables.working_data.named, ['working_data[0]: data[j]', 'working_data[1]: data[j + 1]']);
    const inRule = await move(page, '.line-next', atCall + 4);
    assert.deepEqual(inRule.frames.map((frame) => frame.name.split(' ')[0]), ['main', 'exchange_sort', 'decreasing_rule']);
    assert.deepEqual([inRule.frames[2].variables.left.value, inRule.frames[2].variables.right.value], sampleData.slice(0, 2).map(String));
    // Out of the rule, back in the sort at the exchange that it asked for (6 > 2).
    const out = await move(page, 'ArrowUp', atCall + 5);
    assert.equal(out.words.split(':')[0], 'sorting/exchange_sort.cpp, line 41');
    assert.equal(out.frames.length, 2);
    const back = await move(page, '.line-back', atCall + 4);
    assert.deepEqual(back.frames.map((frame) => frame.name.split(' ')[0]), ['main', 'exchange_sort', 'decreasing_rule']);
    assert.deepEqual(await audit(page), []);
    t.diagnostic(`each step drawn in ${(await timeLineSteps(page, 50)).toFixed(2)} ms`);
  });

  test('the call view and the line view move together, the panes marking the one moved last; To cursor runs to the cursor\'s line', async () => {
    const { page } = opened;
    const expected = expectedSort(sampleData, 'decreasing_rule').steps;
    await openLines(page);
    // No cursor in a pane yet: To cursor says where to put it.
    await page.press('c');
    assert.match(await cursorSaid(page), /^Put the cursor on a line of a source pane first/);

    // The call view stepped to call 3: the line view at the rule's call with 8 and 10, its line unmarked.
    for (let step = 1; step <= 3; step++) await move(page, `.sort-player .step-forward`);
    const atCall = await readLineView(page);
    assert.equal(await callStep(page), `3 of ${expected.length}`);
    assert.deepEqual(atCall.frames.map((frame) => frame.name.split(' ')[0]), ['main', 'exchange_sort', 'decreasing_rule']);
    assert.deepEqual([atCall.frames[2].variables.left.value, atCall.frames[2].variables.right.value], [expected[2].left, expected[2].right].map(String));
    assert.deepEqual(atCall.marks, []);
    assert.ok((await markKinds(page)).includes('call sorting/exchange_sort.cpp:40'));
    assert.equal(await page.evaluate((selector) => document.querySelector(`${selector} .step-words`).getAttribute('aria-live'), where), 'polite');

    // Out of the rule and on into its next call: the call view follows to step 4, the panes mark the line view's line alone.
    let shown = await move(page, '.line-out');
    assert.equal(await callStep(page), `3 of ${expected.length}`);
    for (let moves = 0; !shown.frames[2]?.name.startsWith('decreasing_rule'); moves++) {
      shown = await move(page, '.line-next');
      assert.ok(moves < 15, shown.words);
    }
    assert.equal(await callStep(page), `4 of ${expected.length}`);
    assert.deepEqual((await markKinds(page)), [`line ${shown.marks[0].file}:${shown.marks[0].line}`]);
    assert.equal(shown.live, 'polite');
    assert.equal(await page.evaluate((selector) => document.querySelector(`${selector} .step-words`).getAttribute('aria-live'), where), 'off');

    // The cursor on the exchange: each To cursor (button, then key) stops at the next exchange, the call view at the call that asked for it.
    await page.click(`${where} .source[data-file="sorting/exchange_sort.cpp"] .cm-line[data-line="41"]`);
    const exchanges = expected.map((step, index) => ({ ...step, call: index + 1 })).filter((step) => step.exchanged && step.call >= 4);
    for (const [how, exchange] of [['.line-to-cursor', exchanges[0]], ['c', exchanges[1]]]) {
      shown = await move(page, how);
      assert.equal(shown.words.split(':')[0], 'sorting/exchange_sort.cpp, line 41', how);
      assert.deepEqual([shown.frames[1].variables.pass.value, shown.frames[1].variables.j.value], [exchange.pass, exchange.position].map(String), how);
      assert.equal(await callStep(page), `${exchange.call} of ${expected.length}`, how);
    }
    // A line that ran only before, and a brace that the WebAssembly code has no step for: said, and no move.
    const count = shown.count;
    await page.click(`${where} .source[data-file="sorting/chosen_order.cpp"] .cm-line[data-line="18"]`);
    await page.click(`${where} .line-to-cursor`);
    const noLater = 'No later step is on sorting/chosen_order.cpp, line 18.';
    assert.equal(await cursorSaid(page), noLater);
    await page.click(`${where} .source[data-file="sorting/exchange_sort.cpp"] .cm-line[data-line="43"]`);
    await page.click(`${where} .line-to-cursor`);
    assert.equal(await cursorSaid(page, noLater), 'No step is ever on sorting/exchange_sort.cpp, line 43: no code of its own starts there.');
    assert.equal((await readLineView(page)).count, count);

    // Opened again, the line view starts at the call view's step: the rule's call that asked for the exchange shown.
    await page.click(`${where} .line-view-open`);
    await page.waitFor(({ selector, was }) => document.querySelector(`${selector} .line-count`).textContent !== was, { selector: where, was: count }, 60000);
    const reopened = await readLineView(page);
    const asked = exchanges[1];
    assert.deepEqual(reopened.frames.map((frame) => frame.name.split(' ')[0]), ['main', 'exchange_sort', 'decreasing_rule']);
    assert.deepEqual([reopened.frames[2].variables.left.value, reopened.frames[2].variables.right.value], [asked.left, asked.right].map(String));
    assert.equal(await callStep(page), `${asked.call} of ${expected.length}`);
    assert.deepEqual(await audit(page), []);
  });

  test('a new run ends the lines shown; an edit of a file, and its Undo, too', async () => {
    const { page } = opened;
    await openLines(page);
    await page.click(`${where} button.run`);
    await page.waitFor((selector) => document.querySelector(`${selector} .line-view-body`).hidden, where);
    assert.equal(await page.evaluate((selector) => document.querySelector(`${selector} .line-view-status`).textContent, where), '');
    await openLines(page);
    try {
      await typeAtTop(page, where, 'sorting/exchange_sort.cpp', '// a remark');
      await page.waitFor((selector) => document.querySelector(`${selector} .line-view-body`).hidden, where);
      assert.equal(await page.evaluate((selector) => document.querySelector(`${selector} .line-view-status`).textContent, where),
        'The files changed: run the program again to see its lines.');
      assert.deepEqual((await readLineView(page)).marks, []);
      // The panes are the call view's again.
      assert.ok((await markKinds(page)).some((mark) => mark.startsWith('call ')));
      // The console's last run is still the original's: its lines open again, and Undo ends them too.
      await page.click(`${where} .line-view-open`);
      await page.waitFor((selector) => !document.querySelector(`${selector} .line-view-body`).hidden, where, 60000);
      await page.click(`${where} .source[data-file="sorting/exchange_sort.cpp"] .cm-scroller`);
      await page.press('Control+z');
      await page.waitFor((selector) => document.querySelector(`${selector} .line-view-body`).hidden, where);
    } finally {
      // The edit is kept in the browser's storage: the next test starts from the site's files.
      await page.evaluate(() => localStorage.clear());
    }
  });

  test('a version edited to stop after a pass with no exchange: its own lines, compiled for the view in the Worker', async (t) => {
    const { page } = opened;
    const sortFile = 'sorting/exchange_sort.cpp';
    const sortText = await page.evaluate((file) => fetch(`source/${file}`).then((answer) => answer.text()), sortFile);
    const { passLine, edits } = earlyStopEdits(sortText);
    try {
      await editByKeys(page, 'Chosen_Order', sortFile, edits, editedText(sortText, edits));
      const ran = await runVersion(page, 'Chosen_Order', ['2']);
      assert.equal(ran.status, 'Your version exited with status 0.', ran.transcript);
      const clicked = Date.now();
      await page.click(`${where} .line-view-open`);
      await page.waitFor((selector) => !document.querySelector(`${selector} .line-view-body`).hidden, where, 60000);
      t.diagnostic(`the version compiled for the view and its first step drawn in ${Date.now() - clicked} ms`);
      let shown = await readLineView(page);
      for (let moves = 0; !shown.words.startsWith('sorting/chosen_order.cpp, line 43'); moves++) {
        shown = await move(page, 'ArrowDown');
        assert.ok(moves < 20, shown.words);
      }
      const inSort = await move(page, 'ArrowRight');
      assert.deepEqual(inSort.frames.map((frame) => frame.name), ['main sorting/chosen_order.cpp:43', `exchange_sort ${sortFile}:${passLine}`]);
      // The line typed after the for: its variable not set until it has run.
      const typed = await move(page, 'ArrowRight');
      assert.equal(typed.words, `${sortFile}, line ${passLine + 1}: pass = 1`);
      assert.equal(typed.frames[1].variables.exchanged.value, 'not set yet');
      const set = await move(page, 'ArrowRight');
      assert.equal(set.words, `${sortFile}, line ${passLine + 2}: exchanged = false`);
      assert.deepEqual(set.marks, [{ file: sortFile, line: passLine + 2, inSight: true }]);
    } finally {
      await page.evaluate(() => localStorage.clear());
    }
  });

  test('at a phone\'s width: the view fits, and axe-core finds nothing wrong', async () => {
    const phone = await opened.browser.newPage({ width: 390, height: 844 });
    try {
      await loadWatchedPage(phone, opened.server.url);
      const shown = await openLines(phone);
      assert.ok(shown.fits);
      const inRule = await move(phone, '.line-next', 2);
      assert.ok(inRule.fits);
      assert.deepEqual(await audit(phone), []);
    } finally {
      await phone.close();
    }
  });
});
