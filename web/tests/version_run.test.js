// A learner's version of a program, in every engine, as a learner makes
// and runs it: typed into the source panes, run by "Run your version" in
// the program's console, answered there, and its calls through the
// program's pointers recorded from the compiled code. Each expected step
// is computed here from the edited algorithm, never taken from the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { describeWatchedPage, loadWatchedPage, seenRecording } from './call_view_helpers.js';
import { serve, siteDir } from './site_server.js';
import { earlyStoppingSteps, sampleData } from './documented_sort.js';
import { earlyStopEdits, editByKeys, editedText, lineHolding, runVersion, sectionOf, showPane, typeAtTop } from './source_editing_helpers.js';

const original = (file) => fs.readFileSync(path.join(siteDir, 'source', file), 'utf8');
const sortFile = 'sorting/exchange_sort.cpp';
const sortText = original(sortFile);
const menuFile = 'menu/action_table_menu.cpp';
const menuText = original(menuFile);
const ruleOfAnswer = { 1: 'growing_rule', 2: 'decreasing_rule' };

// exchange_sort's lines, as the site has them, and the sort stopped after
// a pass with no exchange, typed in three places.
const { passLine, edits: earlyStop } = earlyStopEdits(sortText);

// A screenshot of the section at a step of its player: Chromium's is the
// one the README shows (DEMOS_VERSION_SCREENSHOT names it); each other
// engine's lies beside it, named after the engine.
async function screenshotOfSection(page, engine, program, step) {
  const box = await page.evaluate(({ where, steps }) => {
    const next = document.querySelector(`${where} .step-forward`);
    for (let time = 0; time < steps; time++) next.click();
    const part = document.querySelector(where);
    part.scrollIntoView();
    const rect = part.getBoundingClientRect();
    return { x: rect.x + window.scrollX, y: rect.y + window.scrollY, width: rect.width, height: rect.height };
  }, { where: sectionOf(program), steps: step });
  // The cells settle where motion is allowed, and the code views measure their lines.
  await new Promise((resolve) => { setTimeout(resolve, 500); });
  const named = process.env.DEMOS_VERSION_SCREENSHOT || path.resolve(siteDir, '..', 'version.png');
  const file = engine === 'chromium' ? named : named.replace(/(\.png)?$/, `-${engine}.png`);
  const margin = 16;
  await page.screenshot(file, { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin });
  assert.ok(fs.statSync(file).size > 0);
}

// Back to the site's files, by the program's own button.
async function allBack(page, program) {
  await page.click(`${sectionOf(program)} .source-back-all`);
}

describeWatchedPage('a learner\'s version, run in its console and recorded', (opened) => {
  // Each test starts from the site's files: what an earlier one kept is cleared.
  async function freshPage() {
    const { page, server } = opened;
    await page.evaluate(() => localStorage.clear());
    await loadWatchedPage(page, server.url);
    return page;
  }

  test('a sort edited by keys to stop after a pass with no exchange: each answer\'s calls as the edited algorithm makes them; the original again once back', async () => {
    const page = await freshPage();
    await editByKeys(page, 'Chosen_Order', sortFile, earlyStop, editedText(sortText, earlyStop));
    for (const answer of ['1', '2']) {
      const ran = await runVersion(page, 'Chosen_Order', [answer]);
      assert.equal(ran.status, 'Your version exited with status 0.', ran.transcript);
      const recording = await seenRecording(page, 'Chosen_Order');
      const steps = recording.steps.map(({ pass, position, left, right, result, exchanged }) => ({ pass, position, left, right, result, exchanged }));
      assert.deepEqual(steps, earlyStoppingSteps(sampleData, ruleOfAnswer[answer]));
      assert.equal(recording.rule, ruleOfAnswer[answer]);
      // The player shows the version's recording: its last pass is the one with no exchange.
      const shown = await page.evaluate((where) => document.querySelector(`${where} .sort-player .step-words`)?.textContent ?? '', sectionOf('Chosen_Order'));
      assert.match(shown, new RegExp(`exchange_sort will call ${recording.rule} ${steps.length} times`));
    }
    await screenshotOfSection(page, opened.engine, 'Chosen_Order', 55);
    await allBack(page, 'Chosen_Order');
    await page.click(`${sectionOf('Chosen_Order')} button.run`);
    await page.waitFor((where) => document.querySelector(`${where} .transcript`).textContent.endsWith(': '), sectionOf('Chosen_Order'));
    await page.type('2');
    await page.press('Enter');
    await page.waitFor((where) => /^Exited/.test(document.querySelector(`${where} .status`).textContent), sectionOf('Chosen_Order'));
    assert.equal((await seenRecording(page, 'Chosen_Order')).steps.length, 81);
  });

  test('a menu given a fourth action shows the table it has and each call through it', async () => {
    const page = await freshPage();
    const sizeLine = lineHolding(menuText, 'constexpr std::int32_t menu_size = 3;');
    const thirdEnd = lineHolding(menuText, 'this call function 3') + 1;
    const tableLine = lineHolding(menuText, '{menu_action_1, menu_action_2, menu_action_3};');
    const edits = [
      { line: sizeLine, erase: 2, type: '4;' },
      { line: thirdEnd, lines: ['', 'void menu_action_4(std::int32_t choice)', '{', 'std::cout << "You enter " << choice << ", this call function 4\\n\\n";', '}'] },
      { line: tableLine, erase: 2, type: ', menu_action_4};' },
    ];
    await editByKeys(page, 'Action_Table_Menu', menuFile, edits, editedText(menuText, edits));
    const ran = await runVersion(page, 'Action_Table_Menu', ['3', '0', '9']);
    assert.equal(ran.status, 'Your version exited with status 0.', ran.transcript);
    assert.match(ran.transcript, /You enter 3, this call function 4\n\n/);
    const recording = await seenRecording(page, 'Action_Table_Menu');
    assert.deepEqual(recording.table.map(({ slot, name }) => ({ slot, name })), [0, 1, 2, 3].map((slot) => ({ slot, name: `menu_action_${slot + 1}` })));
    assert.deepEqual(recording.calls, [{ read: 3, slot: 3, name: 'menu_action_4' }, { read: 0, slot: 0, name: 'menu_action_1' }]);
    // The view tells the table the version held, and the answer that ended its loop.
    const told = await page.evaluate((where) => ({
      note: document.querySelector(`${where} .menu-view .call-view-note`).textContent,
      rows: document.querySelectorAll(`${where} .menu-table .menu-slot`).length,
      end: document.querySelector(`${where} .menu-calls .menu-end`)?.textContent ?? null,
    }), sectionOf('Action_Table_Menu'));
    assert.deepEqual(told, {
      note: 'menu_actions holds four function pointers. The number read is the slot; the loop calls whatever function it finds there.',
      rows: 4,
      end: 'Read 9: the loop ends, and no call goes through the table',
    });
  });

  test('an error in a header is marked on its line in the header\'s pane, and nothing runs', async () => {
    const page = await freshPage();
    const header = 'sorting/exchange_sort.hpp';
    await typeAtTop(page, sectionOf('Chosen_Order'), header, 'int broken = ;');
    const ran = await runVersion(page, 'Chosen_Order', []);
    assert.match(ran.status, /^Your version did not compile: \d+ errors?, marked in its files\.$/);
    assert.match(ran.transcript, /^exchange_sort\.hpp:1:\d+: error: /m);
    await showPane(page, sectionOf('Chosen_Order'), header);
    const marked = await page.evaluate(({ where, name }) => [...document.querySelectorAll(`${where} .source[data-file="${name}"] .cm-line.mark-error`)]
      .map((line) => line.dataset.line), { where: sectionOf('Chosen_Order'), name: header });
    assert.ok(marked.includes('1'), `marked: ${marked}`);
  });

  const stops = [
    {
      name: 'an endless loop in main, once the order is read',
      file: 'sorting/chosen_order.cpp',
      edits: (text) => [{ line: lineHolding(text, 'if (!(std::cin >> order_choice)) {') - 1, lines: ['std::cin >> order_choice;', 'for (volatile int spins = 0;; spins = spins + 1) {', '}'] }],
      said: /^Your version was stopped in main \(sorting\/chosen_order\.cpp, line \d+\): it ran more than 1,000,000,000 steps without asking for input\.$/,
      stoppedOn: 'for (volatile int spins = 0;; spins = spins + 1) {',
    },
    {
      name: 'an endless loop in the sort',
      file: sortFile,
      edits: () => [{ line: passLine + 1, erase: '++j) {'.length, type: 'j = j) {' }],
      said: /^Your version was stopped in \w+ \(sorting\/exchange_sort\.cpp, line \d+\): it ran more than 1,000,000,000 steps without asking for input\. The page recorded the first 20,000 calls of decreasing_rule; [\d,]+ more were made\.$/,
    },
  ];
  for (const { name, file, edits, said, stoppedOn } of stops) {
    test(`${name} is stopped within 2 s of the answer, with its place, marked on its line; then a good version runs`, async () => {
      const page = await freshPage();
      const text = original(file);
      const edited = editedText(text, edits(text));
      await editByKeys(page, 'Chosen_Order', file, edits(text), edited);
      const ran = await runVersion(page, 'Chosen_Order', ['2']);
      assert.match(ran.status, said, ran.transcript);
      // The line said is the one where the compiled code was, and it is marked in its file's pane.
      const line = Number(/, line (\d+)\)/.exec(ran.status)[1]);
      if (stoppedOn) assert.equal(line, lineHolding(edited, stoppedOn));
      await showPane(page, sectionOf('Chosen_Order'), file);
      const marked = await page.evaluate(({ where, name: shown }) => [...document.querySelectorAll(`${where} .source[data-file="${shown}"] .cm-line.mark-error`)]
        .map((each) => Number(each.dataset.line)), { where: sectionOf('Chosen_Order'), name: file });
      assert.deepEqual(marked, [line]);
      assert.ok(ran.sinceAnswer < 2000, `stopped ${ran.sinceAnswer} ms after the answer`);
      console.log(`# ${name}: stopped ${ran.sinceAnswer} ms after the answer`);
      await allBack(page, 'Chosen_Order');
      await editByKeys(page, 'Chosen_Order', sortFile, earlyStop, editedText(sortText, earlyStop));
      const good = await runVersion(page, 'Chosen_Order', ['2']);
      assert.equal(good.status, 'Your version exited with status 0.', good.transcript);
    });
  }

  // A Worker whose version never answers: it says that the version's
  // run began, as the page's does once it has compiled, and then spins. What
  // typing asks it to fetch ahead is answered at once, so the version's own
  // request is the one limited.
  const spinningWorker = 'self.addEventListener(\'message\', ({ data }) => {\n'
    + '  if (!data.version) { self.postMessage({ id: data.id }); return; }\n'
    + '  self.postMessage({ id: data.id, progress: { stage: \'run\', done: 0, total: 1 } });\n'
    + '  for (;;) {}\n});\n';
  test('a version whose Worker never answers is stopped by the run\'s time limit, and the page says whether this browser goes on with it', { timeout: 120_000 }, async () => {
    const spinning = await serve(siteDir, { '/own_rule_worker.js': Buffer.from(spinningWorker) });
    const page = await opened.browser.newPage({ width: 1200, height: 900 });
    try {
      await loadWatchedPage(page, spinning.url);
      // Any change makes a version: this Worker never looks at it.
      await typeAtTop(page, sectionOf('Chosen_Order'), sortFile, '// waits');
      const ran = await runVersion(page, 'Chosen_Order', []);
      // WebKit goes on with a Worker that it was told to stop, and the page says so.
      const goesOn = opened.engine === 'webkit' ? ' This browser may go on running it in the background until it is done.' : '';
      assert.equal(ran.status, `Your version was stopped: it ran more than 30 s.${goesOn}`);
    } finally {
      await page.close();
      await spinning.close();
    }
  });

  // A Worker that says it compiles the version's sort file, then spins: only a Stop ends it.
  // What typing asks it to fetch ahead is answered at once.
  const stuckCompileWorker = 'self.addEventListener(\'message\', ({ data }) => {\n'
    + '  if (!data.version) { self.postMessage({ id: data.id }); return; }\n'
    + `  self.postMessage({ id: data.id, progress: { stage: 'version', step: '${sortFile}', done: 0, total: 3 } });\n`
    + '  for (;;) {}\n});\n';
  test('Stop beside a version\'s compile lets its Worker go at once, says the step it stopped on, and the next run compiles afresh', { timeout: 60_000 }, async () => {
    const stuck = await serve(siteDir, { '/own_rule_worker.js': Buffer.from(stuckCompileWorker) });
    const page = await opened.browser.newPage({ width: 1200, height: 900 });
    const where = sectionOf('Chosen_Order');
    const consoleState = () => page.evaluate((selector) => ({
      status: document.querySelector(`${selector} .status`).textContent,
      stopShown: !document.querySelector(`${selector} .controls .stop`).hidden,
    }), where);
    try {
      await loadWatchedPage(page, stuck.url);
      assert.equal((await consoleState()).stopShown, false, 'Stop stands only while a version compiles or runs');
      await typeAtTop(page, where, sortFile, '// waits');
      for (const attempt of ['first', 'second']) {
        await page.click(`${where} .source-run-version`);
        await page.waitFor((selector) => document.querySelector(`${selector} .status`).textContent.includes('exchange_sort.cpp'), where, 30_000);
        assert.deepEqual(await consoleState(), { status: `Compiling your version: ${sortFile}…`, stopShown: true }, attempt);
        const pressed = Date.now();
        await page.click(`${where} .controls .stop`);
        await page.waitFor((selector) => !document.querySelector(`${selector} .status`).textContent.startsWith('Compiling'), where, 10_000);
        // The compile's own limit is 60 s: a stop seen before then was the button's.
        assert.ok(Date.now() - pressed < 10_000);
        // WebKit goes on with a Worker that it was told to stop, and the page says so.
        const goesOn = opened.engine === 'webkit' ? ' This browser may go on running it in the background until it is done.' : '';
        assert.deepEqual(await consoleState(), { status: `You stopped your version's compile while Clang compiled ${sortFile}.${goesOn}`, stopShown: false }, attempt);
      }
    } finally {
      await page.close();
      await stuck.close();
    }
  });

  test('a version whose compile was stopped compiles and runs afresh at the next "Run your version"', async () => {
    const page = await freshPage();
    const where = sectionOf('Chosen_Order');
    await typeAtTop(page, where, sortFile, '// stopped once');
    await page.click(`${where} .source-run-version`);
    await page.click(`${where} .controls .stop`);
    await page.waitFor((selector) => !document.querySelector(`${selector} .status`).textContent.startsWith('Compiling'), where, 10_000);
    const status = await page.evaluate((selector) => document.querySelector(`${selector} .status`).textContent, where);
    assert.match(status, /^You stopped your version's compile/);
    const ran = await runVersion(page, 'Chosen_Order', ['2']);
    assert.equal(ran.status, 'Your version exited with status 0.', ran.transcript);
  });

  test('undefined behaviour is named with its file, function and line, and that line is marked', async () => {
    const page = await freshPage();
    const ruleLine = lineHolding(sortText, 'return right > left ? 1 : 0;');
    const edits = [{ line: ruleLine, erase: 'right > left ? 1 : 0;'.length, type: 'right * 1000000000 > left ? 1 : 0;' }];
    await editByKeys(page, 'Chosen_Order', sortFile, edits, editedText(sortText, edits));
    const ran = await runVersion(page, 'Chosen_Order', ['2']);
    assert.equal(ran.status, `Undefined behaviour in decreasing_rule (sorting/exchange_sort.cpp, line ${ruleLine}): a signed multiplication overflowed.`);
    const marked = await page.evaluate(({ where, name }) => [...document.querySelectorAll(`${where} .source[data-file="${name}"] .cm-line.mark-error`)]
      .map((line) => line.dataset.line), { where: sectionOf('Chosen_Order'), name: sortFile });
    assert.deepEqual(marked, [String(ruleLine)]);
  });
});
