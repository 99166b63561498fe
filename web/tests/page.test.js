// The page of the web build, in each browser engine found (engines.js): each
// program is started by its button and answered by real key presses, and the
// console must then show exactly what a terminal shows, the typed answers
// included; axe-core then finds nothing wrong with the page at any moment.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import {
  chosenOrderPrompt, menuPrompt, initialRows, growingRows, decreasingRows, dialogues, play, checkOutcome, checkSources,
} from './dialogues.js';

const testsDir = path.dirname(fileURLToPath(import.meta.url));
const programs = ['Fixed_Order', 'Chosen_Order', 'Action_Table_Menu'];
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Everything a test reads of one program's section of the page, in one trip.
function readSection(program) {
  const shown = document.querySelector(`.program[data-program="${program}"]`);
  const answer = shown.querySelector('input.answer');
  const focused = document.activeElement;
  const outline = getComputedStyle(focused);
  return {
    transcript: shown.querySelector('.transcript').textContent,
    errors: [...shown.querySelectorAll('.transcript .err')].map((node) => node.textContent).join(''),
    status: shown.querySelector('.status').textContent,
    runLabel: shown.querySelector('button.run').textContent,
    answerVisible: !answer.hidden && answer.getClientRects().length > 0,
    answerValue: answer.value,
    answerFocused: focused === answer,
    runFocused: focused === shown.querySelector('button.run'),
    focusOutline: `${outline.outlineStyle} ${outline.outlineWidth}`,
  };
}

function section(page, program) {
  return page.evaluate(readSection, program);
}

function runButton(program) {
  return `.program[data-program="${program}"] button.run`;
}

// Waits until the transcript ends with what is expected next.
function waitForTranscriptEnding(page, program, ending) {
  return page.waitFor(
    ([name, end]) => document.querySelector(`.program[data-program="${name}"] .transcript`).textContent.endsWith(end),
    [program, ending]);
}

// Types a line and sends it with Enter, as a person at the keyboard does.
async function typeLine(page, line) {
  await page.type(line);
  await page.press('Enter');
}

// Presses Tab from the top of the page until the button has the focus, the
// page's own included: a Tab out of the page into the browser leaves
// activeElement where it was, though keys then start nothing.
async function tabTo(page, selector) {
  const focused = () => page.evaluate(
    (wanted) => document.hasFocus() && document.activeElement === document.querySelector(wanted), selector);
  for (let presses = 0; presses < 20; presses++) {
    await page.press('Tab');
    if (await focused()) return;
  }
  assert.fail(`Tab never reached ${selector}`);
}

function waitForExit(page, program) {
  return page.waitFor(
    (name) => /^Exited with status|^Stopped/.test(document.querySelector(`.program[data-program="${name}"] .status`).textContent),
    program);
}

// A focus that a person can see: an outline of some width, whatever the
// engine's :focus-visible makes of a focus moved by the page.
function assertFocusSeen(state) {
  assert.doesNotMatch(state.focusOutline, /^none |\b0px$/, `the focus is not drawn (outline: ${state.focusOutline})`);
}

// Every rule of axe-core, every impact: the list of what it found, rule by rule.
// Those of WCAG 2.2 AA that axe leaves off unless asked (target-size) are
// switched on beside the rest, which runOnly would drop.
async function audit(page) {
  // axe-core's own script, run in the page as a script tag would run it.
  // eslint-disable-next-line no-eval
  await page.evaluate((source) => { if (!window.axe) (0, eval)(source); }, axeSource);
  return page.evaluate(async () => {
    const rules = Object.fromEntries(window.axe.getRules(['wcag22aa']).map((rule) => [rule.ruleId, { enabled: true }]));
    const results = await window.axe.run(document, { resultTypes: ['violations'], rules });
    return results.violations.map((violation) => `${violation.id} (${violation.impact}): `
      + violation.nodes.map((node) => node.target.join(' ')).join(', '));
  });
}

// Runs Chosen_Order answered 2 and steps its view to the first exchange, so
// that its sources show every kind of mark the sort has, in colour.
async function reachMarkedSource(page) {
  await page.click(runButton('Chosen_Order'));
  await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
  await typeLine(page, '2');
  await waitForExit(page, 'Chosen_Order');
  await page.waitFor(() => !document.querySelector('.program[data-program="Chosen_Order"] .sort-player').hidden);
  await page.evaluate(() => {
    const view = document.querySelector('.program[data-program="Chosen_Order"] .sort-player');
    while (!/trade places/.test(view.querySelector('.exchange-text').textContent)) view.querySelector('.step-forward').click();
  });
  // In sight, where the code view draws the marked lines.
  await page.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"] .source.has-marks')
    .scrollIntoView({ block: 'center' }));
  await page.waitFor(() => document.querySelectorAll('.program[data-program="Chosen_Order"] .cm-line.marked').length >= 2);
}

// The moments of the audit, each reached from a fresh load.
const auditMoments = [
  { name: 'at load', reach: async () => {} },
  {
    name: 'while Chosen_Order waits for its answer',
    reach: async (page) => {
      await page.click(runButton('Chosen_Order'));
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
    },
  },
  {
    name: 'after each program has ended',
    reach: async (page) => {
      await page.click(runButton('Fixed_Order'));
      await waitForExit(page, 'Fixed_Order');
      await page.click(runButton('Chosen_Order'));
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
      await typeLine(page, '1');
      await waitForExit(page, 'Chosen_Order');
      await page.click(runButton('Action_Table_Menu'));
      await waitForTranscriptEnding(page, 'Action_Table_Menu', menuPrompt);
      await typeLine(page, '3');
      await waitForExit(page, 'Action_Table_Menu');
    },
  },
  { name: 'while the call view marks the source in colour', reach: reachMarkedSource },
];

const engines = availableEngines();
for (const { name, reason } of engines.skipped) {
  test(`the page in ${name}`, { skip: reason }, () => {});
}

for (const engine of engines.run) {
  describe(`the page in ${engine}`, () => {
    let server;
    let browser;
    let page;

    before(async () => {
      assert.ok(fs.existsSync(path.join(siteDir, 'index.html')),
        `${siteDir} holds no site: build it first (cmake --workflow --preset web)`);
      server = await serve();
      browser = await launch(engine);
      page = await browser.newPage();
      await page.goto(server.url);
    });

    after(async () => {
      await browser?.close();
      await server?.close();
    });

    for (const dialogue of dialogues) {
      test(dialogue.name, async () => {
        await play(page, dialogue);
        await checkOutcome(page, dialogue);
        // The answer field held the focus; the keys go on to Run again, seen.
        const state = await section(page, dialogue.program);
        assert.equal(state.runFocused, true, 'the focus is not on Run again');
        assertFocusSeen(state);
      });
    }

    test('the prompt is on the page while the program waits for the answer', async () => {
      await page.click(runButton('Chosen_Order'));
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
      // Nothing has been typed for a while: the program is still waiting.
      await new Promise((resolve) => { setTimeout(resolve, 300); });
      const waiting = await section(page, 'Chosen_Order');
      assert.equal(waiting.transcript, chosenOrderPrompt);
      assert.equal(waiting.status, 'Running');
      assert.equal(waiting.answerVisible, true);
      await typeLine(page, '2');
      await waitForExit(page, 'Chosen_Order');
      assert.equal((await section(page, 'Chosen_Order')).status, 'Exited with status 0');
    });

    test('a second run starts afresh and keeps nothing of the first', async () => {
      await page.click(runButton('Action_Table_Menu'));
      await waitForTranscriptEnding(page, 'Action_Table_Menu', menuPrompt);
      await typeLine(page, 'x');
      await waitForExit(page, 'Action_Table_Menu');
      const first = await section(page, 'Action_Table_Menu');
      assert.equal(first.status, 'Exited with status 1');

      assert.equal(first.runLabel, 'Run again');
      await page.click(runButton('Action_Table_Menu'));
      await waitForTranscriptEnding(page, 'Action_Table_Menu', menuPrompt);
      await typeLine(page, '1');
      await waitForTranscriptEnding(page, 'Action_Table_Menu', `function 2\n\n${menuPrompt}`);
      await typeLine(page, '3');
      await waitForExit(page, 'Action_Table_Menu');
      const second = await section(page, 'Action_Table_Menu');
      assert.equal(second.transcript,
        `${menuPrompt}1\nYou enter 1, this call function 2\n\n${menuPrompt}3\nYou enter 3 for exit`);
      assert.equal(second.status, 'Exited with status 0');
    });

    test('a run started again while the first waits replaces it, and what was typed but not sent goes with it', async () => {
      await page.click(runButton('Chosen_Order'));
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
      await page.type('2');
      await page.click(runButton('Chosen_Order'));
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
      assert.equal((await section(page, 'Chosen_Order')).answerValue, '');
      await page.click('.program[data-program="Chosen_Order"] input.answer');
      await typeLine(page, '1');
      await waitForExit(page, 'Chosen_Order');
      assert.equal((await section(page, 'Chosen_Order')).transcript, `${chosenOrderPrompt}1\n${initialRows}${growingRows}\n`);
    });

    // A run that ended by anything but exit did not exit: its status says
    // what stopped it.
    test('a program that cannot be loaded is said to have stopped, not to have exited', async () => {
      const broken = await serve(siteDir, { '/Action_Table_Menu.wasm': null });
      const brokenPage = await browser.newPage();
      try {
        await brokenPage.goto(broken.url);
        await brokenPage.click(runButton('Action_Table_Menu'));
        await waitForExit(brokenPage, 'Action_Table_Menu');
        const state = await section(brokenPage, 'Action_Table_Menu');
        assert.equal(state.status, 'Stopped: Action_Table_Menu.wasm could not be loaded (404)');
        assert.equal(state.answerVisible, false);
      } finally {
        await brokenPage.close();
        await broken.close();
      }
    });

    test('the end-of-input button ends the input of a waiting program', async () => {
      await page.click(runButton('Chosen_Order'));
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
      await page.click('.program[data-program="Chosen_Order"] button.end-input');
      await waitForExit(page, 'Chosen_Order');
      const state = await section(page, 'Chosen_Order');
      assert.equal(state.transcript, `${chosenOrderPrompt}\nChosen_Order: expected a number (1 or 2)\n`);
      assert.equal(state.status, 'Exited with status 1');
    });

    test('each program can be started and answered by keyboard alone', async () => {
      await page.goto(server.url);
      await tabTo(page, runButton('Chosen_Order'));
      await page.press('Enter');
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
      await typeLine(page, '2');
      await waitForExit(page, 'Chosen_Order');
      const state = await section(page, 'Chosen_Order');
      assert.equal(state.transcript, `${chosenOrderPrompt}2\n${initialRows}${decreasingRows}\n`);
      assert.equal(state.runFocused, true, 'the focus is not on Run again');
      assertFocusSeen(state);
    });

    test('a program can be started by keyboard while the list of sources is still on its way', async () => {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      const slow = await serve(siteDir, { '/sources.json': held });
      const early = await browser.newPage();
      try {
        await early.goto(slow.url);
        await tabTo(early, runButton('Chosen_Order'));
        await early.press('Enter');
        await waitForTranscriptEnding(early, 'Chosen_Order', chosenOrderPrompt);
        release(fs.readFileSync(path.join(siteDir, 'sources.json')));
        await early.waitFor(() => document.querySelectorAll('.program .source-file').length > 0);
        await typeLine(early, '1');
        await waitForExit(early, 'Chosen_Order');
        assert.equal((await section(early, 'Chosen_Order')).transcript, `${chosenOrderPrompt}1\n${initialRows}${growingRows}\n`);
        assert.deepEqual(early.errors, []);
      } finally {
        release(fs.readFileSync(path.join(siteDir, 'sources.json')));
        await early.close();
        await slow.close();
      }
    });

    test('beside each program stands the source it was built from', async () => {
      const built = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
      for (const program of programs) {
        assert.ok(built[program] && built[program].length > 0, `no sources listed for ${program}`);
        assert.match(built[program][0], new RegExp(`${program.toLowerCase()}\\.cpp$`));
      }
      await checkSources(page);
    });

    test('a source pane is named for the reader, and Tab and the keys reach and scroll it', async () => {
      await page.goto(server.url);
      const pane = '.program[data-program="Chosen_Order"] details[open] .source';
      await page.evaluate((selector) => document.querySelector(selector).scrollIntoView({ block: 'start' }), pane);
      await page.waitFor((selector) => document.querySelector(`${selector} .cm-content`) !== null, pane);
      const named = await page.evaluate((selector) => {
        const content = document.querySelector(`${selector} .cm-content`);
        return { label: content.getAttribute('aria-label'), role: content.getAttribute('role'),
          readOnly: content.getAttribute('aria-readonly'), editable: content.isContentEditable, tabIndex: content.tabIndex };
      }, pane);
      // The learner may change the file in place, to run their version.
      assert.deepEqual(named, { label: 'Source of sorting/chosen_order.cpp in Chosen_Order', role: 'textbox',
        readOnly: null, editable: true, tabIndex: 0 });
      // From the file's toggle, the next Tab is the code itself.
      await page.evaluate((selector) => document.querySelector(selector).closest('details').querySelector('summary').focus(), pane);
      await page.press('Tab');
      const reached = await page.evaluate((selector) => document.activeElement === document.querySelector(`${selector} .cm-content`), pane);
      assert.equal(reached, true, 'Tab from the toggle does not reach the code');
      const scrolled = () => page.evaluate((selector) => document.querySelector(`${selector} .cm-scroller`).scrollTop, pane);
      assert.equal(await scrolled(), 0);
      for (let press = 0; press < 3; press++) await page.press('PageDown');
      await page.waitFor((selector) => document.querySelector(`${selector} .cm-scroller`).scrollTop > 0, pane);
    });

    test('on a phone\'s width the page needs no sideways scrolling', async () => {
      const phone = await browser.newPage({ width: 360, height: 740 });
      try {
        await phone.goto(server.url);
        await phone.click(runButton('Chosen_Order'));
        await waitForTranscriptEnding(phone, 'Chosen_Order', chosenOrderPrompt);
        const width = await phone.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(width <= 360, `the page is ${width} px wide`);
      } finally {
        await phone.close();
      }
    });

    for (const moment of auditMoments) {
      test(`axe-core finds nothing wrong ${moment.name}`, async () => {
        await page.goto(server.url);
        await moment.reach(page);
        assert.deepEqual(await audit(page), []);
      });
    }

    // Where text shrinks to fit, a control must still be a finger's target.
    test('axe-core finds nothing wrong at a phone\'s width after each program has ended', async () => {
      const phone = await browser.newPage({ width: 360, height: 740 });
      try {
        await phone.goto(server.url);
        await auditMoments[auditMoments.length - 1].reach(phone);
        assert.deepEqual(await audit(phone), []);
      } finally {
        await phone.close();
      }
    });

    test('in the system\'s dark mode the source panes follow, and axe-core finds nothing wrong', async (t) => {
      const dark = await browser.newPage({ width: 1200, height: 900, darkScheme: true });
      try {
        await dark.goto(server.url);
        if (!await dark.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches)) {
          t.skip(`${engine}'s driver gave the page no dark scheme`);
          return;
        }
        await reachMarkedSource(dark);
        const colours = await dark.evaluate(() => {
          const pane = document.querySelector('.program[data-program="Chosen_Order"] .source.has-marks .cm-editor');
          return { page: getComputedStyle(document.body).backgroundColor, pane: getComputedStyle(pane).backgroundColor };
        });
        assert.deepEqual(colours, { page: 'rgb(20, 20, 20)', pane: 'rgb(20, 20, 20)' });
        assert.deepEqual(await audit(dark), []);
      } finally {
        await dark.close();
      }
    });

    test('the page asks nothing of another site', async (t) => {
      // Runs after every test that loads and runs the programs in this page.
      if (page.requests === null) {
        t.skip(`${engine}'s driver cannot see the page's requests`);
        return;
      }
      assert.ok(page.requests.length > 0, 'no request was seen at all');
      // Firefox reports its own data: fonts; a data: URL asks no site.
      assert.deepEqual(page.requests.filter((url) => !url.startsWith(server.url) && !url.startsWith('data:')), []);
    });

    test('the page logs no error', () => {
      assert.deepEqual(page.errors, []);
    });

    test('a screenshot of the page after a dialogue', async () => {
      // Tall enough for the whole section: a code view draws only what is in sight.
      const shot = await browser.newPage({ width: 1200, height: 1700 });
      try {
        await shot.goto(server.url);
        await shot.click(runButton('Chosen_Order'));
        await waitForTranscriptEnding(shot, 'Chosen_Order', chosenOrderPrompt);
        await typeLine(shot, '2');
        await waitForExit(shot, 'Chosen_Order');
        await shot.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"]').scrollIntoView());
        await new Promise((resolve) => { setTimeout(resolve, 300); });
        // Chromium's is the README's; the others' lie beside it, to compare.
        const file = engine === 'chromium'
          ? process.env.DEMOS_SCREENSHOT || path.resolve(testsDir, '..', '..', 'build', 'web', 'screenshot.png')
          : path.resolve(testsDir, '..', '..', 'build', 'web', `screenshot-${engine}.png`);
        // Where the section is on the whole page, not in the scrolled view.
        const box = await shot.evaluate(() => {
          const rect = document.querySelector('.program[data-program="Chosen_Order"]').getBoundingClientRect();
          return { x: rect.x + window.scrollX, y: rect.y + window.scrollY, width: rect.width, height: rect.height };
        });
        const margin = 16;
        await shot.screenshot(file,
          { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin });
        assert.ok(fs.statSync(file).size > 0);
      } finally {
        await shot.close();
      }
    });
  });
}
