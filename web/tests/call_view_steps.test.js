// Chosen_Order's call view step by step, set against the recording that
// the section was sent: each step's call, cells and counts, stepping back,
// the passes, the words of its live region and the source lines it marks;
// a second run that records nothing shows nothing of the first; and a
// screenshot at a step with an exchange.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import {
  assertQuotedAsMarked, clickControl, describeWatchedPage, readSortView, runChosenOrder, sectionOf, watchRecordings,
} from './call_view_helpers.js';

const testsDir = path.dirname(fileURLToPath(import.meta.url));

function stepOf(recording, index) {
  return recording.steps[index - 1];
}

describeWatchedPage('the call view\'s steps', (opened) => {
  test('every step shows the call, the cells and the counts of its recording', async () => {
    const recording = await runChosenOrder(opened.page, '2');
    assert.equal(recording.rule, 'decreasing_rule');
    const last = recording.steps.length;
    // The sort runs every pass over the whole row: (size - 1)^2 calls.
    assert.equal(last, 81);
    let shown = await opened.page.evaluate(readSortView, 'Chosen_Order');
    assert.equal(shown.step, 0);
    assert.deepEqual(shown.before.map((cell) => cell.value), recording.initial);
    // Each cell is labelled with its index in data, as C++ counts it.
    const indices = recording.initial.map((unused, at) => `[${at}]`);
    assert.deepEqual(shown.before.map((cell) => cell.index), indices);
    assert.equal(shown.after, null);
    // Before the first call: where main hands the rule on, and the
    // parameter of exchange_sort that holds it, in sight.
    assert.deepEqual(shown.marks.map(({ file, line, label, inSight }) => [file, line, label, inSight]), [
      [recording.lines.pass.file, recording.lines.pass.line, 'passes decreasing_rule', true],
      [recording.lines.takes.file, recording.lines.takes.line, `rule holds ${recording.ruleSlot}`, true],
    ]);
    assert.ok(shown.marks[0].text.includes('exchange_sort(working_data.data(), data_size, decreasing_rule);'), shown.marks[0].text);
    assert.ok(shown.marks[1].text.includes('void exchange_sort(std::int32_t* data, int size, order_rule rule)'), shown.marks[1].text);
    assert.match(shown.exchange, new RegExp(`^In the compiled program a function pointer is an index into its table of functions: rule holds ${recording.ruleSlot}, the entry that holds decreasing_rule`));
    for (let index = 1; index <= last; index++) {
      await clickControl(opened.page, 'step-forward');
      shown = await opened.page.evaluate(readSortView, 'Chosen_Order');
      const step = stepOf(recording, index);
      const pair = [step.position, step.position + 1];
      const where = `step ${index}`;
      assert.equal(shown.step, index, where);
      assert.deepEqual(shown.before.map((cell) => cell.value), step.before, where);
      assert.deepEqual(shown.after.map((cell) => cell.value), step.after, where);
      assert.deepEqual(shown.after.map((cell) => cell.index), indices, where);
      assert.deepEqual(shown.before.flatMap((cell, at) => (cell.mark ? [at] : [])), pair, where);
      assert.equal(shown.after[step.position].mark, step.exchanged ? 'exchanged' : 'kept', where);
      assert.equal(shown.call, `${recording.rule}(${step.left}, ${step.right}) returned ${step.result}`, where);
      assert.equal(shown.exchange.startsWith(`exchange_cells(&data[${pair[0]}], &data[${pair[1]}])`), step.exchanged, where);
      assert.deepEqual(shown.counters, {
        step: `${index} of ${last}`,
        pass: `${step.pass} of ${recording.steps[last - 1].pass}`,
        position: String(step.position),
        comparisons: `${step.comparisons} of ${last}`,
        exchanges: String(step.exchanges),
      }, where);
    }
    assert.deepEqual(shown.after.map((cell) => cell.value), recording.final);
    assert.deepEqual(recording.final, [89, 68, 45, 37, 12, 10, 8, 6, 4, 2]);
  });

  test('stepping back restores each step exactly as it was shown', async () => {
    const recording = await runChosenOrder(opened.page, '1');
    const forward = [await opened.page.evaluate(readSortView, 'Chosen_Order')];
    for (let index = 1; index <= recording.steps.length; index++) {
      await clickControl(opened.page, 'step-forward');
      forward.push(await opened.page.evaluate(readSortView, 'Chosen_Order'));
    }
    for (let index = recording.steps.length - 1; index >= 0; index--) {
      await clickControl(opened.page, 'step-back');
      const shown = await opened.page.evaluate(readSortView, 'Chosen_Order');
      // Where the focus is may differ: a button that closes gives it to the view.
      const without = ({ focused: unusedFocus, ...state }) => state;
      assert.deepEqual(without(shown), without(forward[index]), `step ${index}`);
    }
  });

  test('the passes: next and previous go to the first step of a pass', async () => {
    const recording = await runChosenOrder(opened.page, '2');
    const firstOfPass = (pass) => recording.steps.findIndex((step) => step.pass === pass) + 1;
    const moves = [
      ['next-pass', firstOfPass(1)],
      ['next-pass', firstOfPass(2)],
      ['next-pass', firstOfPass(3)],
      ['step-forward', firstOfPass(3) + 1],
      ['previous-pass', firstOfPass(3)],
      ['previous-pass', firstOfPass(2)],
      ['to-end', recording.steps.length],
      ['next-pass', recording.steps.length],
      ['previous-pass', firstOfPass(recording.steps[recording.steps.length - 1].pass)],
      ['to-start', 0],
      ['previous-pass', 0],
    ];
    for (const [control, step] of moves) {
      await clickControl(opened.page, control);
      assert.equal((await opened.page.evaluate(readSortView, 'Chosen_Order')).step, step, `after ${control}`);
    }
  });

  for (const [ending, typed, key] of [['bad input', 'x', 'Enter'], ['the end of input', '', 'Control+d']]) {
    test(`a second run, ended by ${ending}, shows nothing of the recorded first`, async () => {
      await runChosenOrder(opened.page, '2');
      await clickControl(opened.page, 'step-forward', 5);
      const recorded = await opened.page.evaluate(readSortView, 'Chosen_Order');
      assert.equal(recorded.step, 5);
      assert.ok(recorded.marks.length > 0, 'the first run marked no line');
      await opened.page.click(`${sectionOf('Chosen_Order')} button.run`);
      await opened.page.waitFor((selector) => document.querySelector(`${selector} .transcript`).textContent.endsWith(': '),
        sectionOf('Chosen_Order'));
      if (typed) await opened.page.type(typed);
      await opened.page.press(key);
      await opened.page.waitFor((selector) => /^Exited/.test(document.querySelector(`${selector} .status`).textContent),
        sectionOf('Chosen_Order'));
      const afterRun = await opened.page.evaluate((selector) => ({
        status: document.querySelector(`${selector} .status`).textContent,
        note: !document.querySelector(`${selector} .call-view-note`).hidden,
        marked: document.querySelectorAll(`${selector} .source .cm-line.marked, ${selector} .source.has-marks`).length,
      }), sectionOf('Chosen_Order'));
      assert.deepEqual(afterRun, { status: 'Exited with status 1', note: true, marked: 0 });
      assert.equal((await opened.page.evaluate(readSortView, 'Chosen_Order')).hidden, true);
    });
  }

  test('the live region says each step in words', async () => {
    await runChosenOrder(opened.page, '2');
    // Step 9 ends the first pass; 2 has sunk to the end, and the second pass
    // begins with 6 and 4, which stay.
    const cases = [
      [0, 'Before the sort: 2 6 4 8 10 12 89 68 45 37. exchange_sort will call decreasing_rule 81 times.'],
      [1, 'Pass 1, position 0: decreasing_rule(2, 6) returned 1, so 2 and 6 are exchanged'],
      [9, 'Pass 1, position 8: decreasing_rule(2, 37) returned 1, so 2 and 37 are exchanged'],
      [10, 'Pass 2, position 0: decreasing_rule(6, 4) returned 0, so 6 and 4 stay'],
      [81, 'Pass 9, position 8: decreasing_rule(4, 2) returned 0, so 4 and 2 stay. That was the last call: the sort returns.'],
    ];
    for (const [step, words] of cases) {
      await clickControl(opened.page, 'to-start');
      await clickControl(opened.page, 'step-forward', step);
      const shown = await opened.page.evaluate(readSortView, 'Chosen_Order');
      assert.equal(shown.step, step);
      assert.equal(shown.words, words);
      assert.equal(shown.live, 'polite');
    }
  });

  test('before the first call, the line that passes the rule and the parameter that holds it are marked, and what the pointer holds is said', async () => {
    const recording = await runChosenOrder(opened.page, '2');
    await clickControl(opened.page, 'to-start');
    const shown = await opened.page.evaluate(readSortView, 'Chosen_Order');
    assert.equal(shown.step, 0);
    const byKindOrder = (one, other) => one.kind.localeCompare(other.kind);
    assert.deepEqual(shown.marks.map(({ kind, file, line, label }) => ({ kind, file, line, label })).sort(byKindOrder), [
      { kind: 'call', file: recording.lines.pass.file, line: recording.lines.pass.line, label: 'passes decreasing_rule' },
      { kind: 'sort', file: recording.lines.takes.file, line: recording.lines.takes.line, label: `rule holds ${recording.ruleSlot}` },
    ]);
    const byKind = Object.fromEntries(shown.marks.map((mark) => [mark.kind, mark]));
    assert.ok(byKind.call.text.includes('exchange_sort(working_data.data(), data_size, decreasing_rule);'), byKind.call.text);
    assert.ok(byKind.sort.text.includes('order_rule rule)'), byKind.sort.text);
    for (const mark of shown.marks) {
      assert.equal(mark.inSight, true, `${mark.file}:${mark.line} is out of sight`);
      assert.equal(mark.labelClearOfCode, true, `${mark.file}:${mark.line}: its label covers the code`);
    }
    assertQuotedAsMarked(shown, 'before the first call');
    assert.equal(shown.exchange, 'In the compiled program a function pointer is an index into its table of functions: '
      + `rule holds ${recording.ruleSlot}, the entry that holds decreasing_rule, and each rule(data[j], data[j + 1]) `
      + `in exchange_sort calls the function found there: ${recording.steps.length} times, a step each.`);
  });

  for (const [answer, ruleReturn] of [['2', 'return right > left'], ['1', 'return right < left']]) {
    test(`the source shows the lines of a comparison and of an exchange, answered ${answer}`, async () => {
      const recording = await runChosenOrder(opened.page, answer);
      const exchangedStep = recording.steps.findIndex((step) => step.exchanged) + 1;
      const keptStep = recording.steps.findIndex((step) => !step.exchanged) + 1;
      const lineOf = (kind, text) => ({ kind, file: recording.lines[kind].file, line: recording.lines[kind].line, text });
      const statement = {
        call: lineOf('call', 'rule(data[j], data[j + 1])'),
        rule: lineOf('rule', ruleReturn),
        exchange: lineOf('exchange', 'exchange_cells(&data[j], &data[j + 1]);'),
      };
      const cases = [
        { step: exchangedStep, expected: [statement.call, statement.rule, statement.exchange] },
        { step: keptStep, expected: [statement.call, statement.rule] },
      ];
      for (const { step, expected } of cases) {
        await clickControl(opened.page, 'to-start');
        await clickControl(opened.page, 'step-forward', step);
        const shown = await opened.page.evaluate(readSortView, 'Chosen_Order');
        const { marks } = shown;
        assertQuotedAsMarked(shown, `step ${step}`);
        const byKind = Object.fromEntries(marks.map((mark) => [mark.kind, mark]));
        assert.deepEqual(Object.keys(byKind).sort(), expected.map((line) => line.kind).sort(), `step ${step}`);
        for (const line of expected) {
          const mark = byKind[line.kind];
          assert.equal(`${mark.file}:${mark.line}`, `${line.file}:${line.line}`, `step ${step}, ${line.kind}`);
          assert.ok(mark.text.includes(line.text), `step ${step}: line ${mark.line} reads ${mark.text}`);
          assert.equal(mark.inSight, true, `step ${step}: the ${line.kind} line is out of sight`);
        }
      }
    });
  }

  // The pane scrolled sideways as far as it goes, as it stays after the
  // learner typed at the end of a long line: the labels stay in its box.
  for (const size of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
    test(`at ${size.width} by ${size.height}, each label stands whole in its pane's box, under its line, however the pane is scrolled sideways`, async (context) => {
      const sized = await opened.browser.newPage(size);
      try {
        await sized.goto(opened.server.url);
        if (await sized.evaluate(() => innerWidth) !== size.width) {
          context.skip(`the window cannot be made ${size.width} px wide here`);
          return;
        }
        await sized.waitFor(() => document.querySelector('.own-numbers') !== null);
        await sized.evaluate(watchRecordings);
        const recording = await runChosenOrder(sized, '2');
        const exchanged = recording.steps.findIndex((step) => step.exchanged) + 1;
        for (const step of [0, exchanged]) {
          for (const sideways of ['start', 'end']) {
            await clickControl(sized, 'to-start');
            await clickControl(sized, 'step-forward', step);
            await sized.evaluate((far) => {
              for (const scroller of document.querySelectorAll('.program[data-program="Chosen_Order"] .source.has-marks .cm-scroller')) {
                scroller.scrollLeft = far === 'end' ? scroller.scrollWidth : 0;
              }
            }, sideways);
            const { marks } = await sized.evaluate(readSortView, 'Chosen_Order');
            assert.ok(marks.length >= 2, `step ${step}: ${marks.length} marks`);
            for (const mark of marks) {
              const where = `step ${step}, scrolled to the ${sideways}: ${mark.file}:${mark.line}`;
              assert.equal(mark.labelText, `◀ ${mark.label}`, where);
              assert.equal(mark.labelInSight, true, `${where}: the label is not whole in sight`);
              assert.equal(mark.labelClearOfCode, true, `${where}: the label covers the code`);
            }
          }
        }
      } finally {
        await sized.close();
      }
    });
  }

  test('a screenshot of the view at a step with an exchange', async () => {
    // Tall enough for the whole section: a code view draws only what is in sight.
    const shot = await opened.browser.newPage({ width: 1200, height: 1700 });
    try {
      await shot.goto(opened.server.url);
      await shot.waitFor(() => document.querySelector('.own-numbers') !== null);
      await shot.evaluate(watchRecordings);
      const recording = await runChosenOrder(shot, '2');
      // An exchange in the second pass, where the row is already mixed.
      const step = recording.steps.findIndex((one) => one.pass === 2 && one.exchanged) + 1;
      await shot.evaluate((count) => {
        const next = document.querySelector('.program[data-program="Chosen_Order"] .step-forward');
        for (let time = 0; time < count; time++) next.click();
      }, step);
      await shot.click(`${sectionOf('Chosen_Order')} .sort-player .recording-title`);
      await shot.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"]').scrollIntoView());
      // Let the cells settle where motion is allowed, and the code views measure their lines.
      await new Promise((resolve) => { setTimeout(resolve, 500); });
      const box = await shot.evaluate(() => {
        const rect = document.querySelector('.program[data-program="Chosen_Order"]').getBoundingClientRect();
        return { x: rect.x + window.scrollX, y: rect.y + window.scrollY, width: rect.width, height: rect.height };
      });
      // Chromium's is the one the README can show; each other engine's
      // lies beside it, named after the engine.
      const named = process.env.DEMOS_VIEW_SCREENSHOT
        || path.resolve(testsDir, '..', '..', 'build', 'web', 'sort_view.png');
      const file = opened.engine === 'chromium' ? named : named.replace(/(\.png)?$/, `-${opened.engine}.png`);
      const margin = 16;
      await shot.screenshot(file, {
        x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin,
      });
      assert.ok(fs.statSync(file).size > 0);
    } finally {
      await shot.close();
    }
  });
});
