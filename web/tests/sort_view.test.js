// The call view in a browser: what it shows of each recording, step by step,
// set against the recording that the section was sent, and how it is worked
// by mouse, by keyboard alone, on a phone's width and without motion.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';

import { sampleData } from './documented_sort.js';

const testsDir = path.dirname(fileURLToPath(import.meta.url));

// In the page: keeps the last recording each section was sent, and counts
// the calls of recordSort, so that a test can tell that nothing ran.
function watchRecordings() {
  window.seen = {};
  window.errorsSeen = [];
  window.addEventListener('error', (event) => window.errorsSeen.push(event.message));
  window.addEventListener('unhandledrejection', (event) => window.errorsSeen.push(String(event.reason)));
  for (const section of document.querySelectorAll('.program')) {
    section.addEventListener('recording', (event) => { window.seen[section.dataset.program] = event.detail; });
  }
  // Each sort of the learner's numbers that the view showed.
  window.sortCalls = [];
  document.querySelector('.program[data-program="Chosen_Order"]').addEventListener('own-recording', (event) => {
    window.sortCalls.push({ values: event.detail.initial, rule: event.detail.rule });
    window.seen.own = event.detail;
  });
  // The lines marked in a section's sources, each said to be in sight or
  // not where its pane stands. A code view draws the lines near the part of
  // it in sight (all of a file of this size), so a pane with marks that is
  // not in sight is brought there, as a reader would look at it, and read
  // once the view has stood still. A frame that the engine holds back under
  // load is not waited for past a tenth of a second.
  window.readMarkedLines = async (section) => {
    const frame = () => new Promise((done) => {
      setTimeout(done, 100);
      requestAnimationFrame(() => requestAnimationFrame(done));
    });
    const marks = [];
    for (const holder of section.querySelectorAll('.source.has-marks')) {
      if (!holder.closest('details').open) continue;
      const box = holder.getBoundingClientRect();
      if (box.top < 0 || box.bottom > window.innerHeight) holder.scrollIntoView({ block: 'nearest' });
      // A pane just opened makes its code view in a task of its own.
      for (let frames = 0; frames < 300 && !holder.querySelector('.cm-scroller'); frames++) await frame();
      const scroller = holder.querySelector('.cm-scroller');
      // Come into sight, the view measures its lines and shows the marked
      // ones again.
      for (let still = 0, last = null, frames = 0; still < 2 && frames < 60; frames++) {
        await frame();
        const now = `${scroller.scrollTop} ${scroller.scrollHeight}`;
        still = now === last ? still + 1 : 0;
        last = now;
      }
      const found = new Map();
      const collect = (inSightNow) => {
        const pane = scroller.getBoundingClientRect();
        for (const line of holder.querySelectorAll('.cm-line.marked')) {
          const number = Number(line.dataset.line);
          if (found.has(number)) continue;
          const lineBox = line.getBoundingClientRect();
          found.set(number, {
            file: holder.dataset.file,
            line: number,
            kind: [...line.classList].find((name) => name.startsWith('mark-')).slice('mark-'.length),
            label: line.dataset.mark,
            text: line.textContent,
            inSight: inSightNow && lineBox.top >= pane.top && lineBox.bottom <= pane.bottom,
          });
        }
      };
      collect(true);
      // A longer file is not drawn whole: its marked lines out of sight are
      // found by scrolling through it, and the pane is then put back.
      const drawn = holder.querySelectorAll('.cm-line').length;
      const lineHeight = holder.querySelector('.cm-line').getBoundingClientRect().height;
      if (drawn < Math.floor(holder.querySelector('.cm-content').getBoundingClientRect().height / lineHeight) - 1) {
        const paneAt = scroller.scrollTop;
        for (let top = 0; top <= scroller.scrollHeight; top += Math.max(1, Math.floor(scroller.clientHeight / 2))) {
          scroller.scrollTop = top;
          await frame();
          collect(false);
        }
        scroller.scrollTop = paneAt;
      }
      marks.push(...found.values());
    }
    return marks.sort((one, other) => (one.file === other.file ? one.line - other.line : 0));
  };
}

// In the page: everything the sort view of a program shows, and the source
// lines it marks.
async function readSortView(program) {
  const section = document.querySelector(`.program[data-program="${program}"]`);
  const player = section.querySelector('.sort-player');
  const rows = [...player.querySelectorAll('.cell-row')];
  const cells = (row) => [...row.querySelectorAll('.cell')].map((cell) => {
    // Where the bar stands in its area, in percent of its height from the
    // top, as set: while it moves to it, what is drawn lies between.
    const bar = cell.querySelector('.bar').style;
    const [bottom, height] = [Number.parseFloat(bar.bottom), Number.parseFloat(bar.height)];
    return {
      value: Number(cell.querySelector('.value').textContent),
      mark: ['compared', 'exchanged', 'kept'].find((kind) => cell.classList.contains(kind)) || null,
      bar: { top: 100 - bottom - height, bottom: 100 - bottom },
    };
  });
  const counter = (name) => player.querySelector(`.counter-${name} dd`).textContent;
  const marks = await window.readMarkedLines(section);
  return {
    hidden: player.hidden,
    html: player.outerHTML,
    step: Number(counter('step').split(' ')[0]),
    counters: {
      step: counter('step'), pass: counter('pass'), position: counter('position'),
      comparisons: counter('comparisons'), exchanges: counter('exchanges'),
    },
    before: cells(rows[0]),
    after: rows[1].hidden ? null : cells(rows[1]),
    call: player.querySelector('.call-text').textContent,
    exchange: player.querySelector('.exchange-text').textContent,
    words: player.querySelector('.step-words').textContent,
    live: player.querySelector('.step-words').getAttribute('aria-live'),
    playing: player.querySelector('.play').getAttribute('aria-pressed') === 'true',
    focused: document.activeElement === player,
    marks,
  };
}

// A recording as JSON: in it one array is often both a step's after and the
// next step's before, which WebDriver BiDi sends once and Puppeteer then
// gives back as undefined.
async function seenRecording(page, key) {
  return JSON.parse(await page.evaluate((name) => JSON.stringify(window.seen[name] ?? null), key));
}

const sectionOf = (program) => `.program[data-program="${program}"]`;

// Starts a program by its button and types each answer after its prompt.
async function runProgram(page, program, answers) {
  await page.click(`${sectionOf(program)} button.run`);
  for (const [typed, answer] of answers.entries()) {
    await page.waitFor(({ selector, typed: count }) => {
      const transcript = document.querySelector(`${selector} .transcript`);
      return transcript.textContent.endsWith(': ') && transcript.querySelectorAll('.in').length === count;
    }, { selector: sectionOf(program), typed });
    await page.type(answer);
    await page.press('Enter');
  }
  await page.waitFor((selector) => /^Exited/.test(document.querySelector(`${selector} .status`).textContent),
    sectionOf(program));
}

async function runChosenOrder(page, answer) {
  await runProgram(page, 'Chosen_Order', [answer]);
  await page.waitFor(() => !document.querySelector('.program[data-program="Chosen_Order"] .sort-player').hidden);
  return seenRecording(page, 'Chosen_Order');
}

// Clicks a control of Chosen_Order's view count times, in the page, where
// no frame passes between the clicks.
async function clickControl(page, control, count = 1) {
  await page.evaluate(({ name, times }) => {
    const control = document.querySelector(`.program[data-program="Chosen_Order"] .sort-player .${name}`);
    for (let time = 0; time < times; time++) control.click();
  }, { name: control, times: count });
}

async function showOwnNumbers(page, text, rule) {
  await page.evaluate(({ values, ruleName }) => {
    const form = document.querySelector('.own-numbers');
    form.querySelector('.own-values').value = values;
    form.querySelector('.own-rule').value = ruleName;
  }, { values: text, ruleName: rule });
  await page.click('.own-numbers .own-sort');
}

function readOwnForm(page) {
  return page.evaluate(() => {
    const form = document.querySelector('.own-numbers');
    const field = form.querySelector('.own-values');
    const described = (field.getAttribute('aria-describedby') || '').split(' ')
      .map((id) => document.getElementById(id)).filter(Boolean);
    return {
      message: form.querySelector('.own-error').textContent,
      describedBy: described.map((node) => node.textContent).join(' '),
      alert: form.querySelector('.own-error').getAttribute('role'),
      invalid: field.getAttribute('aria-invalid'),
      sortCalls: window.sortCalls.length,
    };
  });
}

function stepOf(recording, index) {
  return recording.steps[index - 1];
}

const engines = availableEngines();
for (const skipped of engines.skipped || []) {
  describe(`the call view in ${skipped.name}`, () => {
    test('is not run here', { skip: skipped.reason }, () => {});
  });
}

for (const engine of engines.run) {
  describe(`the call view in ${engine}`, () => {
    let server;
    let browser;
    let page;

    before(async () => {
      assert.ok(fs.existsSync(path.join(siteDir, 'page.js')),
        `${siteDir} holds no call view: build it first (cmake --workflow --preset web)`);
      server = await serve();
      browser = await launch(engine);
      page = await browser.newPage({ width: 1200, height: 900 });
    });

    after(async () => {
      await browser?.close();
      await server?.close();
    });

    beforeEach(async () => {
      await page.goto(server.url);
      await page.waitFor(() => document.querySelector('.own-numbers') !== null);
      await page.evaluate(watchRecordings);
    });

    test('every step shows the call, the cells and the counts of its recording', async () => {
      const recording = await runChosenOrder(page, '2');
      assert.equal(recording.rule, 'decreasing_rule');
      const last = recording.steps.length;
      // The sort runs every pass over the whole row: (size - 1)^2 calls.
      assert.equal(last, 81);
      let shown = await page.evaluate(readSortView, 'Chosen_Order');
      assert.equal(shown.step, 0);
      assert.deepEqual(shown.before.map((cell) => cell.value), recording.initial);
      assert.equal(shown.after, null);
      assert.deepEqual(shown.marks, []);
      for (let index = 1; index <= last; index++) {
        await clickControl(page, 'step-forward');
        shown = await page.evaluate(readSortView, 'Chosen_Order');
        const step = stepOf(recording, index);
        const pair = [step.position, step.position + 1];
        const where = `step ${index}`;
        assert.equal(shown.step, index, where);
        assert.deepEqual(shown.before.map((cell) => cell.value), step.before, where);
        assert.deepEqual(shown.after.map((cell) => cell.value), step.after, where);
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
      const recording = await runChosenOrder(page, '1');
      const forward = [await page.evaluate(readSortView, 'Chosen_Order')];
      for (let index = 1; index <= recording.steps.length; index++) {
        await clickControl(page, 'step-forward');
        forward.push(await page.evaluate(readSortView, 'Chosen_Order'));
      }
      for (let index = recording.steps.length - 1; index >= 0; index--) {
        await clickControl(page, 'step-back');
        const shown = await page.evaluate(readSortView, 'Chosen_Order');
        const { focused, ...state } = shown;
        const { focused: wasFocused, ...expected } = forward[index];
        assert.deepEqual(state, expected, `step ${index}`);
      }
    });

    test('the passes: next and previous go to the first step of a pass', async () => {
      const recording = await runChosenOrder(page, '2');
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
        await clickControl(page, control);
        assert.equal((await page.evaluate(readSortView, 'Chosen_Order')).step, step, `after ${control}`);
      }
    });

    test('the view is worked by keyboard alone once a click gives it the focus', async () => {
      const recording = await runChosenOrder(page, '2');
      await page.click(`${sectionOf('Chosen_Order')} .sort-player .cells`);
      const read = () => page.evaluate(readSortView, 'Chosen_Order');
      assert.equal((await read()).focused, true, 'a click on the view does not give it the focus');
      const firstOfPass = (pass) => recording.steps.findIndex((step) => step.pass === pass) + 1;
      const keys = [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowRight', 3], ['ArrowLeft', 2],
        ['End', recording.steps.length], ['ArrowRight', recording.steps.length], ['Home', 0], ['ArrowLeft', 0],
        // Page Down and Page Up move by passes, forward and back.
        ['PageDown', firstOfPass(1)], ['PageDown', firstOfPass(2)], ['ArrowRight', firstOfPass(2) + 1],
        ['PageUp', firstOfPass(2)], ['PageUp', firstOfPass(1)], ['PageUp', 0]];
      for (const [key, step] of keys) {
        await page.press(key);
        const shown = await read();
        assert.equal(shown.step, step, `after ${key}`);
        assert.equal(shown.focused, true, `the focus left the view at ${key}`);
      }
      // Space by its key value: the seam's Firefox driver does not know the
      // name 'Space'.
      await page.press(' ');
      assert.equal((await read()).playing, true, 'Space does not play');
      await page.waitFor(() => Number(document.querySelector('.program[data-program="Chosen_Order"] .counter-step dd')
        .textContent.split(' ')[0]) >= 2, null, 5000);
      await page.press(' ');
      const paused = await read();
      assert.equal(paused.playing, false, 'Space does not pause');
      await new Promise((resolve) => { setTimeout(resolve, 600); });
      assert.equal((await read()).step, paused.step, 'the steps went on after the pause');
    });

    for (const [ending, typed, key] of [['bad input', 'x', 'Enter'], ['the end of input', '', 'Control+d']]) {
      test(`a second run, ended by ${ending}, shows nothing of the recorded first`, async () => {
        await runChosenOrder(page, '2');
        await clickControl(page, 'step-forward', 5);
        const recorded = await page.evaluate(readSortView, 'Chosen_Order');
        assert.equal(recorded.step, 5);
        assert.ok(recorded.marks.length > 0, 'the first run marked no line');
        await page.click(`${sectionOf('Chosen_Order')} button.run`);
        await page.waitFor((selector) => document.querySelector(`${selector} .transcript`).textContent.endsWith(': '),
          sectionOf('Chosen_Order'));
        if (typed) await page.type(typed);
        await page.press(key);
        await page.waitFor((selector) => /^Exited/.test(document.querySelector(`${selector} .status`).textContent),
          sectionOf('Chosen_Order'));
        const after = await page.evaluate((selector) => ({
          status: document.querySelector(`${selector} .status`).textContent,
          note: !document.querySelector(`${selector} .call-view-note`).hidden,
          marked: document.querySelectorAll(`${selector} .source .cm-line.marked, ${selector} .source.has-marks`).length,
        }), sectionOf('Chosen_Order'));
        assert.deepEqual(after, { status: 'Exited with status 1', note: true, marked: 0 });
        assert.equal((await page.evaluate(readSortView, 'Chosen_Order')).hidden, true);
      });
    }

    test('the speed sets how many steps a second are played', async () => {
      await runChosenOrder(page, '2');
      const playFor = async (speed, milliseconds) => {
        await page.evaluate((value) => {
          const player = document.querySelector('.program[data-program="Chosen_Order"] .sort-player');
          player.querySelector('.to-start').click();
          const input = player.querySelector('.speed-input');
          input.value = String(value);
          input.dispatchEvent(new Event('input'));
          player.querySelector('.play').click();
        }, speed);
        await new Promise((resolve) => { setTimeout(resolve, milliseconds); });
        await clickControl(page, 'play');
        return page.evaluate(readSortView, 'Chosen_Order');
      };
      const fast = await playFor(20, 1000);
      const slow = await playFor(1, 1000);
      // Generous bounds: a loaded machine runs timers late, never early.
      assert.ok(fast.step >= 8 && fast.step <= 20, `${fast.step} steps in a second at 20 a second`);
      assert.ok(slow.step <= 1, `${slow.step} steps in a second at 1 a second`);
      assert.equal(slow.playing, false);
    });

    test('the live region says each step in words', async () => {
      await runChosenOrder(page, '2');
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
        await clickControl(page, 'to-start');
        await clickControl(page, 'step-forward', step);
        const shown = await page.evaluate(readSortView, 'Chosen_Order');
        assert.equal(shown.step, step);
        assert.equal(shown.words, words);
        assert.equal(shown.live, 'polite');
      }
    });

    for (const [answer, ruleReturn] of [['2', 'return right > left'], ['1', 'return right < left']]) {
      test(`the source shows the lines of a comparison and of an exchange, answered ${answer}`, async () => {
        const recording = await runChosenOrder(page, answer);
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
          await clickControl(page, 'to-start');
          await clickControl(page, 'step-forward', step);
          const { marks } = await page.evaluate(readSortView, 'Chosen_Order');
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

    test('your own numbers, with duplicates and negatives, are sorted by the recorded sort', async () => {
      const cases = [
        { text: '5, -3 12 0 -3 7', rule: 'growing_rule', values: [5, -3, 12, 0, -3, 7], sorted: [-3, -3, 0, 5, 7, 12] },
        { text: ' -2147483648,2147483647 , -1 ', rule: 'decreasing_rule',
          values: [-2147483648, 2147483647, -1], sorted: [2147483647, -1, -2147483648] },
        { text: '4 4', rule: 'decreasing_rule', values: [4, 4], sorted: [4, 4] },
      ];
      for (const { text, rule, values, sorted } of cases) {
        await page.evaluate(() => { window.seen.own = null; });
        await showOwnNumbers(page, text, rule);
        await page.waitFor(() => window.seen.own
          && document.querySelector('.own-numbers .own-sort').disabled === false);
        const recording = await seenRecording(page, 'own');
        assert.deepEqual(await page.evaluate(() => window.sortCalls.at(-1)), { values, rule });
        assert.deepEqual(recording.final, sorted, text);
        const start = await page.evaluate(readSortView, 'Chosen_Order');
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
        await clickControl(page, 'to-end');
        const end = await page.evaluate(readSortView, 'Chosen_Order');
        assert.deepEqual(end.after.map((cell) => cell.value), sorted);
        assert.ok(end.marks.find((mark) => mark.kind === 'rule').text.includes(
          rule === 'growing_rule' ? 'return right < left' : 'return right > left'));
        assert.equal((await readOwnForm(page)).message, '');
      }
      // The program's own data is not touched by them.
      const recording = await runChosenOrder(page, '1');
      assert.deepEqual(recording.initial, sampleData);
      assert.deepEqual((await page.evaluate(readSortView, 'Chosen_Order')).before.map((cell) => cell.value), sampleData);
      assert.match(await page.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"] .transcript')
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
      const shownBefore = await page.evaluate(readSortView, 'Chosen_Order');
      for (const [text, message] of cases) {
        await showOwnNumbers(page, text, 'growing_rule');
        await page.waitFor(() => document.querySelector('.own-numbers .own-error').textContent !== '');
        const form = await readOwnForm(page);
        assert.deepEqual(form, { message, describedBy: message, alert: 'alert', invalid: 'true', sortCalls: 0 }, JSON.stringify(text));
        assert.deepEqual(await page.evaluate(readSortView, 'Chosen_Order'), shownBefore, JSON.stringify(text));
      }
      // A good list then clears the message.
      await showOwnNumbers(page, '3 1 2', 'growing_rule');
      await page.waitFor(() => window.sortCalls.length === 1 && window.seen.own);
      assert.deepEqual(await readOwnForm(page), { message: '', describedBy: '', alert: 'alert', invalid: 'false', sortCalls: 1 });
    });

    test('a sort that cannot be recorded is reported beside the field', async () => {
      // A site whose Chosen_Order.wasm cannot be had: the compiled sort is missing.
      // A page of its own, as the engine logs the failed load as an error.
      const broken = await serve(siteDir, { '/Chosen_Order.wasm': null });
      const brokenPage = await browser.newPage({ width: 1200, height: 900 });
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

    test('the menu lights the slot each number called', async () => {
      const read = () => page.evaluate(async () => {
        const section = document.querySelector('.program[data-program="Action_Table_Menu"]');
        return {
          table: [...section.querySelectorAll('.menu-slot')].map((row) => ({
            slot: Number(row.querySelector('.slot').textContent),
            name: row.querySelector('.name').textContent,
            tableIndex: Number(row.querySelector('.table-index').textContent),
          })),
          lit: [...section.querySelectorAll('.menu-slot.lit')].map((row) => Number(row.dataset.slot)),
          calls: [...section.querySelectorAll('.menu-calls li')].map((item) => item.textContent),
          words: section.querySelector('.menu-words').textContent,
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
      await page.click(`${sectionOf(program)} button.run`);
      for (const [index, answer] of answers.entries()) {
        await page.waitFor((count) => document.querySelector('.program[data-program="Action_Table_Menu"] .transcript')
          .textContent.split('exit: ').length === count + 2, index);
        await page.type(answer.typed);
        await page.press('Enter');
        await page.waitFor((count) => document.querySelectorAll(
          '.program[data-program="Action_Table_Menu"] .menu-calls li').length === count, index + 1);
        const shown = await read();
        assert.deepEqual(shown.table, shown.recording.table.map(({ slot, name, tableIndex }) => ({ slot, name, tableIndex })));
        assert.deepEqual(shown.lit, answer.lit);
        assert.equal(shown.words, answer.words);
        assert.equal(shown.sentence, answer.sentence);
        assert.equal(shown.calls.length, index + 1);
        const call = shown.marks.find((mark) => mark.kind === 'call');
        assert.equal(call.line, shown.recording.lines.call.line);
        assert.ok(call.text.includes('menu_actions[static_cast<std::size_t>(menu_choice)](menu_choice)'), call.text);
        assert.equal(call.inSight, true, 'the call through the table is out of sight');
        assert.ok(shown.marks.find((mark) => mark.kind === 'rule').text.includes(answer.action));
      }
      // 3 ends the loop: no call goes through the table, so nothing changes.
      await page.waitFor(() => document.querySelector('.program[data-program="Action_Table_Menu"] .transcript')
        .textContent.split('exit: ').length === 4);
      await page.type('3');
      await page.press('Enter');
      await page.waitFor(() => /^Exited/.test(document.querySelector('.program[data-program="Action_Table_Menu"] .status').textContent));
      const end = await read();
      assert.deepEqual(end.lit, [0]);
      assert.equal(end.sentence, answers.at(-1).sentence);
      assert.deepEqual(end.calls, answers.map((answer) => answer.words));
    });

    test('Fixed_Order shows only the row before and after its sort, and says why', async () => {
      await runProgram(page, 'Fixed_Order', []);
      await page.waitFor(() => !document.querySelector('.program[data-program="Fixed_Order"] .fixed-rows').hidden);
      const shown = await page.evaluate(async () => {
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

    // A transition shows as a running animation in document.getAnimations():
    // where motion is allowed, stepping starts some, which shows that the
    // check can see them.
    for (const reducedMotion of [true, false]) {
      test(`stepping ${reducedMotion ? 'without' : 'with'} motion`, async (context) => {
        const motionPage = await browser.newPage({ width: 1200, height: 900, reducedMotion });
        try {
          await motionPage.goto(server.url);
          if (reducedMotion && !motionPage.reducedMotion) {
            context.skip(motionPage.reducedMotionUnsupported);
            return;
          }
          await motionPage.waitFor(() => document.querySelector('.own-numbers') !== null);
          await motionPage.evaluate(watchRecordings);
          await runChosenOrder(motionPage, '2');
          const moving = [];
          for (const control of ['step-forward', 'step-forward', 'next-pass', 'step-back']) {
            moving.push(await motionPage.evaluate(async (name) => {
              document.querySelector(`.program[data-program="Chosen_Order"] .${name}`).click();
              await new Promise((resolve) => { requestAnimationFrame(resolve); });
              return document.getAnimations().length;
            }, control));
          }
          if (reducedMotion) {
            assert.deepEqual(moving, [0, 0, 0, 0]);
          } else {
            assert.ok(moving.every((count) => count > 0), `animations at each step: ${moving}`);
          }
        } finally {
          await motionPage.close();
        }
      });
    }

    test('at a phone\'s width the view needs no sideways scrolling', async (context) => {
      const phone = await browser.newPage({ width: 360, height: 740 });
      try {
        await phone.goto(server.url);
        const width = await phone.evaluate(() => innerWidth);
        if (width !== 360) {
          context.skip(`the window is ${width} px wide at the narrowest here`);
          return;
        }
        await phone.waitFor(() => document.querySelector('.own-numbers') !== null);
        await phone.evaluate(watchRecordings);
        await runChosenOrder(phone, '2');
        await phone.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"] .step-forward').click());
        // A scroll bar of its own (Firefox) takes from the width: what is
        // scrolled is compared with what is seen.
        const overflow = () => phone.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        const widths = [await overflow()];
        // The widest values there are, as many as the form takes.
        await showOwnNumbers(phone, Array.from({ length: 20 }, () => '-2147483648').join(' '), 'growing_rule');
        await phone.waitFor(() => window.seen.own);
        await phone.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"] .step-forward').click());
        widths.push(await overflow());
        assert.deepEqual(widths, [0, 0], 'pixels scrolled sideways');
      } finally {
        await phone.close();
      }
    });

    test('no error in the page', async () => {
      await runChosenOrder(page, '2');
      await clickControl(page, 'play');
      await page.waitFor(() => Number(document.querySelector('.program[data-program="Chosen_Order"] .counter-step dd')
        .textContent.split(' ')[0]) >= 1);
      await runProgram(page, 'Fixed_Order', []);
      assert.deepEqual(await page.evaluate(() => window.errorsSeen), []);
      // What the engine's driver saw in every test on this page, the console's errors included.
      assert.deepEqual(page.errors, []);
    });

    test('a screenshot of the view at a step with an exchange', async () => {
      // Tall enough for the whole section: a code view draws only what is in sight.
      const shot = await browser.newPage({ width: 1200, height: 1700 });
      try {
        await shot.goto(server.url);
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
        const file = engine === 'chromium' ? named : named.replace(/(\.png)?$/, `-${engine}.png`);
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
}
