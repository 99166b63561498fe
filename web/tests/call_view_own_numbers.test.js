// The learner's own numbers in Chosen_Order's call view: sorted by the
// recorded sort, bad input answered beside the field with nothing run, and
// a sort that cannot be recorded reported there.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { serve, siteDir } from './site_server.js';
import { sampleData } from './documented_sort.js';
import {
  clickControl, describeWatchedPage, readOwnForm, readSortView, runChosenOrder, seenRecording, showOwnNumbers,
  watchRecordings,
} from './call_view_helpers.js';

describeWatchedPage('the call view of the learner\'s own numbers', (opened) => {
  test('your own numbers, with duplicates and negatives, are sorted by the recorded sort', async () => {
    const cases = [
      { text: '5, -3 12 0 -3 7', rule: 'growing_rule', values: [5, -3, 12, 0, -3, 7], sorted: [-3, -3, 0, 5, 7, 12] },
      { text: ' -2147483648,2147483647 , -1 ', rule: 'decreasing_rule',
        values: [-2147483648, 2147483647, -1], sorted: [2147483647, -1, -2147483648] },
      { text: '4 4', rule: 'decreasing_rule', values: [4, 4], sorted: [4, 4] },
    ];
    for (const { text, rule, values, sorted } of cases) {
      await opened.page.evaluate(() => { window.seen.own = null; });
      await showOwnNumbers(opened.page, text, rule);
      await opened.page.waitFor(() => window.seen.own
        && document.querySelector('.own-numbers .own-sort').disabled === false);
      const recording = await seenRecording(opened.page, 'own');
      assert.deepEqual(await opened.page.evaluate(() => window.sortCalls.at(-1)), { values, rule });
      assert.deepEqual(recording.final, sorted, text);
      const start = await opened.page.evaluate(readSortView, 'Chosen_Order');
      assert.equal(start.hidden, false);
      assert.deepEqual(start.before.map((cell) => cell.value), values);
      // Each bar stands on the line at zero: above it for a positive value,
      // below it for a negative one, as long as the value is far from zero.
      const [low, high] = [Math.min(0, ...values), Math.max(0, ...values)];
      for (const { value, bar } of start.before) {
        const zero = (100 * high) / (high - low);
        const size = (100 * Math.abs(value)) / (high - low);
        const [top, bottom] = value < 0 ? [zero, zero + size] : [zero - size, zero];
        assert.ok(Math.abs(bar.top - top) < 0.01 && Math.abs(bar.bottom - bottom) < 0.01,
          `${text}: the bar of ${value} stands from ${bar.top} % to ${bar.bottom} % of its height, not ${top} % to ${bottom} %`);
      }
      assert.equal(start.counters.step, `0 of ${(values.length - 1) ** 2}`);
      await clickControl(opened.page, 'to-end');
      const end = await opened.page.evaluate(readSortView, 'Chosen_Order');
      assert.deepEqual(end.after.map((cell) => cell.value), sorted);
      assert.ok(end.marks.find((mark) => mark.kind === 'rule').text.includes(
        rule === 'growing_rule' ? 'return right < left' : 'return right > left'));
      assert.equal((await readOwnForm(opened.page)).message, '');
    }
    // The program's own data is not touched by them.
    const recording = await runChosenOrder(opened.page, '1');
    assert.deepEqual(recording.initial, sampleData);
    assert.deepEqual((await opened.page.evaluate(readSortView, 'Chosen_Order')).before.map((cell) => cell.value), sampleData);
    assert.match(await opened.page.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"] .transcript')
      .textContent), /\n {3}2 {3}4 {3}6 {3}8 {2}10 {2}12 {2}37 {2}45 {2}68 {2}89\n$/);
  });

  test('bad input gets one message beside the field, and nothing runs', async () => {
    const range = '2 to 20 integers';
    const cases = [
      ['', `Type ${range}, separated by spaces or commas.`],
      [' , ', `Type ${range}, separated by spaces or commas.`],
      ['1 2 x', '“x” is not an integer: type whole numbers such as 12 or -7, separated by spaces or commas.'],
      ['1.5 2', '“1.5” is not an integer: type whole numbers such as 12 or -7, separated by spaces or commas.'],
      ['3;4', '“3;4” is not an integer: type whole numbers such as 12 or -7, separated by spaces or commas.'],
      ['1 2 2147483648', '2147483648 does not fit in 32 bits: each value must be from -2147483648 to 2147483647.'],
      ['-2147483649 0', '-2147483649 does not fit in 32 bits: each value must be from -2147483648 to 2147483647.'],
      ['7', `One value is too few: type ${range}.`],
      [Array.from({ length: 21 }, (unused, index) => index).join(' '), `21 values are too many: type ${range}.`],
    ];
    const shownBefore = await opened.page.evaluate(readSortView, 'Chosen_Order');
    for (const [text, message] of cases) {
      await showOwnNumbers(opened.page, text, 'growing_rule');
      await opened.page.waitFor(() => document.querySelector('.own-numbers .own-error').textContent !== '');
      const form = await readOwnForm(opened.page);
      assert.deepEqual(form, { message, describedBy: message, alert: 'alert', invalid: 'true', sortCalls: 0 }, JSON.stringify(text));
      assert.deepEqual(await opened.page.evaluate(readSortView, 'Chosen_Order'), shownBefore, JSON.stringify(text));
    }
    // A good list then clears the message.
    await showOwnNumbers(opened.page, '3 1 2', 'growing_rule');
    await opened.page.waitFor(() => window.sortCalls.length === 1 && window.seen.own);
    assert.deepEqual(await readOwnForm(opened.page), { message: '', describedBy: '', alert: 'alert', invalid: 'false', sortCalls: 1 });
  });

  test('a sort that cannot be recorded is reported beside the field', async () => {
    // A site whose Chosen_Order.wasm cannot be had: the compiled sort is missing.
    // A page of its own, as the engine logs the failed load as an error.
    const broken = await serve(siteDir, { '/Chosen_Order.wasm': null });
    const brokenPage = await opened.browser.newPage({ width: 1200, height: 900 });
    try {
      await brokenPage.goto(broken.url);
      await brokenPage.waitFor(() => document.querySelector('.own-numbers') !== null);
      await brokenPage.evaluate(watchRecordings);
      await showOwnNumbers(brokenPage, '3 1 2', 'growing_rule');
      await brokenPage.waitFor(() => document.querySelector('.own-numbers .own-error').textContent !== '');
      assert.equal((await readOwnForm(brokenPage)).message, 'Chosen_Order.wasm could not be loaded (404)');
      assert.equal((await brokenPage.evaluate(readSortView, 'Chosen_Order')).hidden, true);
      assert.equal(await brokenPage.evaluate(() => document.querySelector('.own-numbers .own-sort').disabled), false);
    } finally {
      await brokenPage.close();
      await broken.close();
    }
  });
});
