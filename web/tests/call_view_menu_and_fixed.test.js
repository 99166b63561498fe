// The call views of the other two programs: the menu's slot lit for each
// number it read, and Fixed_Order's rows before and after its sort, with
// why it shows no steps; then no error in the opened.page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  clickControl, describeWatchedPage, runChosenOrder, runProgram, sectionOf,
} from './call_view_helpers.js';

describeWatchedPage('the menu\'s and Fixed_Order\'s views', (opened) => {
  test('the menu lights the slot each number called', async () => {
    const read = () => opened.page.evaluate(async () => {
      const section = document.querySelector('.program[data-program="Action_Table_Menu"]');
      return {
        table: [...section.querySelectorAll('.menu-slot')].map((row) => ({
          slot: Number(row.querySelector('.slot').textContent),
          name: row.querySelector('.name').textContent,
          tableIndex: Number(row.querySelector('.table-index').textContent),
        })),
        lit: [...section.querySelectorAll('.menu-slot.lit')].map((row) => Number(row.dataset.slot)),
        calls: [...section.querySelectorAll('.menu-calls li')].map((item) => item.textContent),
        sentence: section.querySelector('.menu-call').textContent,
        marks: await window.readMarkedLines(section),
        recording: JSON.parse(JSON.stringify(window.seen.Action_Table_Menu)),
      };
    });
    const program = 'Action_Table_Menu';
    const answers = [
      { typed: '2', lit: [2], words: 'Read 2: menu_actions[2](2) calls menu_action_3', action: 'function 3',
        sentence: 'Read 2, so the loop calls menu_actions[2](2), which is menu_action_3.' },
      { typed: '0', lit: [0], words: 'Read 0: menu_actions[0](0) calls menu_action_1', action: 'function 1',
        sentence: 'Read 0, so the loop calls menu_actions[0](0), which is menu_action_1.' },
    ];
    await opened.page.click(`${sectionOf(program)} button.run`);
    for (const [index, answer] of answers.entries()) {
      await opened.page.waitFor((count) => document.querySelector('.program[data-program="Action_Table_Menu"] .transcript')
        .textContent.split('exit: ').length === count + 2, index);
      await opened.page.type(answer.typed);
      await opened.page.press('Enter');
      await opened.page.waitFor((count) => document.querySelectorAll(
        '.program[data-program="Action_Table_Menu"] .menu-calls li').length === count, index + 1);
      const shown = await read();
      assert.deepEqual(shown.table, shown.recording.table.map(({ slot, name, tableIndex }) => ({ slot, name, tableIndex })));
      assert.deepEqual(shown.lit, answer.lit);
      assert.equal(shown.calls.at(-1), answer.words);
      assert.equal(shown.sentence, answer.sentence);
      assert.equal(shown.calls.length, index + 1);
      const call = shown.marks.find((mark) => mark.kind === 'call');
      assert.equal(call.line, shown.recording.lines.call.line);
      assert.ok(call.text.includes('menu_actions[static_cast<std::size_t>(menu_choice)](menu_choice)'), call.text);
      assert.equal(call.inSight, true, 'the call through the table is out of sight');
      assert.ok(shown.marks.find((mark) => mark.kind === 'rule').text.includes(answer.action));
    }
    // 3 ends the loop: no call goes through the table; that is the last step.
    await opened.page.waitFor(() => document.querySelector('.program[data-program="Action_Table_Menu"] .transcript')
      .textContent.split('exit: ').length === 4);
    await opened.page.type('3');
    await opened.page.press('Enter');
    await opened.page.waitFor(() => /^Exited/.test(document.querySelector('.program[data-program="Action_Table_Menu"] .status').textContent));
    const end = await read();
    const ending = 'Read a number outside 0 to 2: the loop ends, and no call goes through the table';
    assert.deepEqual(end.lit, []);
    assert.equal(end.sentence, `${ending}.`);
    assert.deepEqual(end.calls, [...answers.map((answer) => answer.words), ending]);
    assert.deepEqual(end.marks.map(({ kind, label }) => [kind, label]), [['call', 'the loop ends']]);
    assert.ok(end.marks[0].text.includes('while (menu_choice >= 0 && menu_choice < menu_size)'), end.marks[0].text);
  });

  test('a new run of the menu shows nothing of the calls of the run before', async () => {
    const section = sectionOf('Action_Table_Menu');
    const shown = () => opened.page.evaluate(async (selector) => {
      const part = document.querySelector(selector);
      return {
        marks: (await window.readMarkedLines(part)).length,
        markedPanes: part.querySelectorAll('.source.has-marks').length,
        calls: [...part.querySelectorAll('.menu-calls li')].map((item) => item.textContent),
        table: !part.querySelector('.menu-table').hidden,
      };
    }, section);
    await runProgram(opened.page, 'Action_Table_Menu', ['2', '3']);
    assert.deepEqual(await shown(), { marks: 1, markedPanes: 1, table: true, calls: ['Read 2: menu_actions[2](2) calls menu_action_3',
      'Read a number outside 0 to 2: the loop ends, and no call goes through the table'] });
    await opened.page.click(`${section} button.run`);
    await opened.page.waitFor((selector) => document.querySelector(`${selector} .transcript`).textContent.endsWith('exit: '), section);
    assert.deepEqual(await shown(), { marks: 0, markedPanes: 0, calls: [], table: false });
    await opened.page.type('3');
    await opened.page.press('Enter');
    await opened.page.waitFor((selector) => /^Exited/.test(document.querySelector(`${selector} .status`).textContent), section);
  });

  test('Fixed_Order shows only the row before and after its sort, and says why', async () => {
    await runProgram(opened.page, 'Fixed_Order', []);
    await opened.page.waitFor(() => !document.querySelector('.program[data-program="Fixed_Order"] .fixed-rows').hidden);
    const shown = await opened.page.evaluate(async () => {
      const section = document.querySelector('.program[data-program="Fixed_Order"]');
      const row = (node) => [...node.querySelectorAll('.value')].map((value) => Number(value.textContent));
      const rows = [...section.querySelectorAll('.fixed-rows .cell-row')];
      return {
        why: section.querySelector('.fixed-why').textContent,
        rows: rows.map(row),
        marked: (await window.readMarkedLines(section)).map((mark) => ({
          place: { file: mark.file, line: mark.line },
          text: mark.text,
        })),
        recording: JSON.parse(JSON.stringify(window.seen.Fixed_Order)),
        steps: section.querySelectorAll('.sort-player').length,
      };
    });
    assert.deepEqual(shown.rows, [shown.recording.initial, shown.recording.final]);
    assert.match(shown.why, /no call leaves the sort/);
    assert.equal(shown.steps, 0);
    // The lines inside the sort where it compares and exchanges, and
    // nothing else, are marked.
    assert.deepEqual(shown.marked.map((mark) => mark.place),
      [shown.recording.lines.compare, shown.recording.lines.exchange]);
    assert.ok(shown.marked[0].text.includes('if (data[j] > data[j + 1])'), shown.marked[0].text);
    assert.ok(shown.marked[1].text.includes('exchange_cells(&data[j], &data[j + 1]);'), shown.marked[1].text);
  });

  test('no error in the page', async () => {
    await runChosenOrder(opened.page, '2');
    await clickControl(opened.page, 'play');
    await opened.page.waitFor(() => Number(document.querySelector('.program[data-program="Chosen_Order"] .counter-step dd')
      .textContent.split(' ')[0]) >= 1);
    await runProgram(opened.page, 'Fixed_Order', []);
    assert.deepEqual(await opened.page.evaluate(() => window.errorsSeen), []);
    // What the engine's driver saw in every test on this page, the console's errors included.
    assert.deepEqual(opened.page.errors, []);
  });
});
