// What the page records of the compiled programs' calls through a function
// pointer, checked against what the sort and the menu are documented to do:
// each expected step here is worked out from that description, never taken
// from the page, so a recording that did not come from the real calls (or a
// build whose sort no longer calls through the pointer) fails.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { sampleData, expectedSort, ownNumberCases } from './documented_sort.js';

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
function programSection(program) {
  return `.program[data-program="${program}"]`;
}

// Runs program in the page, answering each of answers after its prompt, and
// resolves to the last recording that its section announced.
async function runAndRecord(page, program, answers) {
  await page.waitFor((selector) => document.querySelector(`${selector} button.run`) !== null, programSection(program));
  await page.evaluate((selector) => {
    const section = document.querySelector(selector);
    window.lastRecording = null;
    section.addEventListener('recording', (event) => { window.lastRecording = event.detail.recording; });
  }, programSection(program));
  await page.click(`${programSection(program)} button.run`);
  for (const answer of answers) {
    await page.waitFor((selector) => {
      const transcript = document.querySelector(`${selector} .transcript`).textContent;
      return /: $/.test(transcript);
    }, programSection(program));
    await page.type(answer);
    await page.press('Enter');
  }
  await page.waitFor((selector) => /^Exited/.test(document.querySelector(`${selector} .status`).textContent),
    programSection(program));
  return page.evaluate(() => window.lastRecording);
}

// Sorts values under rule through the form for the learner's own numbers,
// as a person would, and resolves to the recording that the view showed.
// Read back as JSON: WebDriver BiDi sends an array met twice only once.
async function recordOwn(page, values, rule) {
  await page.evaluate(({ numbers, ruleName }) => {
    const section = document.querySelector('.program[data-program="Chosen_Order"]');
    window.ownRecording = null;
    section.addEventListener('recording', (event) => { window.ownRecording = event.detail.recording; }, { once: true });
    const form = section.querySelector('.own-numbers');
    form.querySelector('.own-values').value = numbers.join(' ');
    form.querySelector('.own-rule').value = ruleName;
  }, { numbers: values, ruleName: rule });
  await page.click('.own-numbers .own-sort');
  await page.waitFor(() => window.ownRecording !== null);
  return JSON.parse(await page.evaluate(() => JSON.stringify(window.ownRecording)));
}

function sourceLine({ file, line }) {
  return fs.readFileSync(path.join(repository, file), 'utf8').split('\n')[line - 1];
}

const { run: engines, skipped } = availableEngines();
for (const { name, reason } of skipped) {
  test(`recording in ${name}`, { skip: reason });
}

// The served site, and the single file opened from disk, a copy alone in a
// folder: the calls are recorded alike in both.
const pages = {
  'the served page': async () => {
    const server = await serve();
    return { url: server.url, close: () => server.close() };
  },
  'the single file': async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'recording-'));
    const copy = path.join(folder, 'exchange_sort_demos.html');
    fs.copyFileSync(path.resolve(siteDir, '..', 'exchange_sort_demos.html'), copy);
    return { url: pathToFileURL(copy).href, close: async () => fs.rmSync(folder, { recursive: true, force: true }) };
  },
};

for (const engine of engines) for (const [where, open] of Object.entries(pages)) {
  describe(`the recorded calls, in ${where} in ${engine}`, () => {
    let opened;
    let browser;
    let page;

    before(async () => {
      opened = await open();
      browser = await launch(engine);
      page = await browser.newPage({ width: 1200, height: 900 });
      await page.goto(opened.url);
    });

    after(async () => {
      await browser?.close();
      await opened?.close();
    });

    for (const [answer, ruleName] of [['1', 'growing_rule'], ['2', 'decreasing_rule']]) {
      test(`Chosen_Order answered ${answer}: every call of ${ruleName} that its compiled sort made`, async () => {
        const recording = await runAndRecord(page, 'Chosen_Order', [answer]);
        assert.ok(recording, 'the run of Chosen_Order announced no recording');
        const expected = expectedSort(sampleData, ruleName);
        assert.equal(recording.kind, 'sort');
        assert.equal(recording.rule, ruleName);
        assert.equal(recording.size, 10);
        assert.deepEqual(recording.initial, expected.initial);
        assert.equal(recording.steps.length, 81);
        assert.deepEqual(recording.steps, expected.steps);
        assert.deepEqual(recording.final, expected.final);
        assert.equal(typeof recording.ruleSlot, 'number');
      });
    }

    for (const { values, rule } of ownNumberCases) {
      test(`own numbers ${values.join(' ')} under ${rule}`, async () => {
        const recording = await recordOwn(page, values, rule);
        const expected = expectedSort(values, rule);
        assert.deepEqual(recording.steps, expected.steps);
        assert.deepEqual(recording.final, expected.final);
        assert.equal(recording.steps.length, (values.length - 1) ** 2);
      });
    }

    test('the program\'s own data is left as it is by a sort of other numbers', async () => {
      await recordOwn(page, [9, 8, 7], 'growing_rule');
      const recording = await runAndRecord(page, 'Chosen_Order', ['1']);
      assert.deepEqual(recording.initial, sampleData);
    });

    test('Action_Table_Menu answered 2, 0, 3: each call through its table, with the slot and the number read', async () => {
      const recording = await runAndRecord(page, 'Action_Table_Menu', ['2', '0', '3']);
      assert.equal(recording.kind, 'menu');
      assert.deepEqual(recording.table.map(({ slot, name: action }) => [slot, action]),
        [[0, 'menu_action_1'], [1, 'menu_action_2'], [2, 'menu_action_3']]);
      assert.deepEqual(recording.calls, [
        { read: 2, slot: 2, name: 'menu_action_3' },
        { read: 0, slot: 0, name: 'menu_action_1' },
      ]);
    });

    test('Fixed_Order: only the rows before and after its sort, as no comparison leaves it', async () => {
      const recording = await runAndRecord(page, 'Fixed_Order', []);
      assert.equal(recording.kind, 'fixed');
      assert.deepEqual(recording.initial, sampleData);
      assert.deepEqual(recording.final, expectedSort(sampleData, 'growing_rule').final);
    });

    test('the lines that the recordings mark hold the statements they name', async () => {
      const sort = await runAndRecord(page, 'Chosen_Order', ['2']);
      assert.match(sourceLine(sort.lines.call), /rule\(data\[j\], data\[j \+ 1\]\)/);
      assert.match(sourceLine(sort.lines.exchange), /exchange_cells\(&data\[j\], &data\[j \+ 1\]\)/);
      assert.match(sourceLine(sort.lines.rule), /return right > left/);
      const growing = await recordOwn(page, [2, 1], 'growing_rule');
      assert.match(sourceLine(growing.lines.rule), /return right < left/);
      const menu = await runAndRecord(page, 'Action_Table_Menu', ['1', '3']);
      assert.match(sourceLine(menu.lines.call), /menu_actions\[.*\]\(menu_choice\)/);
      for (const number of [1, 2, 3]) {
        assert.match(sourceLine(menu.lines.actions[`menu_action_${number}`]), new RegExp(`this call function ${number}`));
      }
    });
  });
}
