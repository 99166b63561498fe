// The exercises as a learner and a teacher follow them, in every engine:
// an exercise opened, a wrong answer typed and checked, its first
// difference said with both arrays, and the call view at that step of the
// learner's run; the answer mended, passed, and ticked after a reload,
// the answer kept; and a teacher's exercise made into a link that opens
// it in a fresh browser, its task and starting code shown.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { wrongAnswers } from './exercise_answers.js';

const part = '.program[data-program="Chosen_Order"] .exercises';
const itemOf = (key) => `${part} li[data-key="${key}"]`;
const evensThenOdds = 'Chosen_Order/Evens before odds, each group growing';
const scanOneLess = 'Chosen_Order/Each pass scans one cell less';
const scanOneLessReference = JSON.parse(fs.readFileSync(new URL('../exercises/scan_one_less.json', import.meta.url), 'utf8')).reference;

// Evens first, but each group as it came: it goes astray at call 5 of 7 4 9 2 2 1 8.
const wrong = '#include <cstdint>\nint evens_then_odds(std::int32_t left, std::int32_t right)\n{\nreturn left % 2 != 0 && right % 2 == 0 ? 1 : 0;\n}\n';
const mended = '#include <cstdint>\nint evens_then_odds(std::int32_t left, std::int32_t right)\n{\n'
  + 'if ((left % 2 != 0) != (right % 2 != 0)) return left % 2 != 0 ? 1 : 0;\nreturn left > right ? 1 : 0;\n}\n';

// In the page: the lines that the exercise's editor holds.
function answerLines(where) {
  return [...document.querySelectorAll(`${where} .exercise-editor .cm-line`)].map((line) => line.textContent);
}

// Loads the page and waits for the exercises of the part to be listed.
async function openPage(page, url) {
  await page.goto(url);
  await page.evaluate((where) => document.querySelector(where).scrollIntoView(), part);
  await page.waitFor((where) => document.querySelector(where)?.dataset.ready === 'true', part, 30000);
}

// Opens the exercise and waits for its editor to hold text.
async function openExercise(page, key) {
  await page.click(`${itemOf(key)} button`);
  await page.waitFor((where) => document.querySelector(`${where} .exercise-editor .cm-content`) !== null, part, 30000);
}

// Types source over what the editor held, each line without its indentation, which the editor gives.
async function typeAnswer(page, source) {
  await page.click(`${part} .exercise-editor .cm-scroller`);
  await page.press('Control+a');
  await page.press('Backspace');
  const lines = source.split('\n');
  for (const [index, line] of lines.entries()) {
    if (line.trim()) await page.type(line.trim());
    if (index < lines.length - 1) await page.press('Enter');
  }
  const held = await page.evaluate(answerLines, part);
  assert.deepEqual(held.map((line) => line.trim()), lines.map((line) => line.trim()), 'the editor does not hold what was typed');
}

// Clicks "Check" and waits until the part is no longer busy after the
// click made it so; resolves to what the part says and shows.
async function check(page) {
  await page.evaluate((where) => {
    window.exerciseChecked = false;
    new MutationObserver((changes, observer) => {
      if (changes.some((change) => change.oldValue === 'true')) {
        window.exerciseChecked = true;
        observer.disconnect();
      }
    }).observe(document.querySelector(where), { attributeFilter: ['aria-busy'], attributeOldValue: true });
  }, part);
  await page.click(`${part} .exercise-check`);
  await page.waitFor(() => window.exerciseChecked, null, 120000);
  return page.evaluate((where) => {
    const within = document.querySelector(where);
    const rows = [...within.querySelectorAll('.exercise-comparison:not([hidden]) .exercise-row')]
      .map((row) => [...row.querySelectorAll('.exercise-cell')].map((cell) => Number(cell.textContent)));
    const compared = [...within.querySelectorAll('.exercise-comparison:not([hidden]) .exercise-row')]
      .map((row) => [...row.querySelectorAll('.exercise-cell')].flatMap((cell, index) => (cell.classList.contains('compared') ? [index] : [])));
    const player = within.parentElement.querySelector('.sort-player');
    return {
      message: within.querySelector('.exercise-message').textContent,
      rows,
      compared,
      playerAfterPart: within.nextElementSibling === player && !player.hidden,
      playerStep: player.querySelector('.counter-step dd').textContent,
      showAnswer: !within.querySelector('.exercise-show-answer').hidden,
      checkMs: Number(within.dataset.checkMs),
    };
  }, part);
}

const { run: engines, skipped } = availableEngines();
for (const { name, reason } of skipped) test(`the exercises in ${name}`, { skip: reason });

for (const engine of engines) {
  describe(`the exercises in ${engine}`, () => {
    let browser;
    let server;

    before(async () => {
      server = await serve();
      browser = await launch(engine);
    });

    after(async () => {
      await browser?.close();
      await server?.close();
    });

    test('a wrong answer is said to go astray at call 5, both arrays shown and the steps opened there; mended, it passes, ticked after a reload', async () => {
      const page = await browser.newPage({ width: 1200, height: 1200 });
      await openPage(page, server.url);
      assert.equal(await page.evaluate((where) => document.querySelector(`${where} .exercise-show-answer`).hidden, part), true,
        'an answer is offered before any check');
      await openExercise(page, evensThenOdds);
      await typeAnswer(page, wrong);
      const failed = await check(page);
      assert.equal(failed.message, 'On the numbers 7 4 9 2 2 1 8, call 5, evens_then_odds(9, 1): yours returned 0, the reference 1.');
      assert.deepEqual(failed.rows, [[4, 7, 2, 2, 9, 1, 8], [4, 7, 2, 2, 9, 1, 8]]);
      assert.deepEqual(failed.compared, [[4, 5], [4, 5]], 'the cells compared at the call are not marked');
      assert.equal(failed.playerAfterPart, true, 'the steps do not stand under the exercise');
      assert.equal(failed.playerStep, '5 of 36');
      assert.equal(failed.showAnswer, true);
      console.log(`${engine}: a check that failed took ${failed.checkMs} ms in the Worker`);
      // The README's picture of a failed check: the exercise with its difference, and the steps under it.
      const box = await page.evaluate((where) => {
        const within = document.querySelector(where);
        within.querySelector('.exercise-title').scrollIntoView();
        const top = within.querySelector('.exercise-title').getBoundingClientRect();
        const bottom = within.nextElementSibling.querySelector('.counters').getBoundingClientRect();
        return { x: top.x + window.scrollX, y: top.y + window.scrollY, width: within.getBoundingClientRect().width, height: bottom.bottom - top.top };
      }, part);
      const named = process.env.DEMOS_EXERCISE_SCREENSHOT || path.resolve(siteDir, '..', 'exercise.png');
      const file = engine === 'chromium' ? named : named.replace(/(\.png)?$/, `-${engine}.png`);
      await page.screenshot(file, { x: box.x - 16, y: box.y - 16, width: box.width + 32, height: box.height + 32 });
      assert.ok(fs.statSync(file).size > 0);

      await page.click(`${part} .exercise-show-answer`);
      const shownAnswer = await page.evaluate((where) => document.querySelector(`${where} .exercise-answer`).textContent, part);
      assert.match(shownAnswer, /static bool is_odd\(std::int32_t value\)/);

      await typeAnswer(page, mended);
      const passed = await check(page);
      assert.equal(passed.message, 'Passed on every set: all 3 sets agree with the reference.');
      assert.deepEqual(passed.rows, []);
      console.log(`${engine}: a check that passed took ${passed.checkMs} ms in the Worker`);

      await openPage(page, server.url);
      const ticked = await page.evaluate((where) => [...document.querySelectorAll(`${where} li[data-passed="true"]`)]
        .map((item) => item.dataset.key), part);
      assert.deepEqual(ticked, [evensThenOdds]);
      await openExercise(page, evensThenOdds);
      await page.waitFor((where) => document.querySelectorAll(`${where} .exercise-editor .cm-line`).length > 3, part);
      const held = await page.evaluate(answerLines, part);
      assert.deepEqual(held.map((line) => line.trim()), mended.split('\n').map((line) => line.trim()));
      assert.deepEqual(page.errors, []);
      await page.close();
    });

    // A whole file is no answer to type key by key: it is put where the page
    // keeps the learner's last answer to each exercise, and the page reloaded.
    test('a version of the sort that leaves out one cell too many: the cells each sort compared at call 6 marked; mended, it passes and is ticked', async () => {
      const page = await browser.newPage({ width: 1200, height: 1200 });
      const answerWith = async (source) => {
        await openPage(page, server.url);
        await page.evaluate(({ key, text }) => localStorage.setItem('exchange-sort-demos:exercises',
          JSON.stringify({ passed: {}, answers: { [key]: text } })), { key: scanOneLess, text: source });
        await openPage(page, server.url);
        await openExercise(page, scanOneLess);
        // The editor draws only the lines in sight: its first line is the sign that it holds the file.
        await page.waitFor(([where, first]) => document.querySelector(`${where} .exercise-editor .cm-line`)?.textContent === first,
          [part, source.split('\n')[0]], 30000);
      };
      await answerWith(wrongAnswers.scan_one_less.answer);
      const failed = await check(page);
      assert.equal(failed.message, wrongAnswers.scan_one_less.said);
      assert.deepEqual(failed.rows, [[8, 7, 6, 5, 4, 9, 3], [8, 7, 6, 5, 4, 9, 3]]);
      assert.deepEqual(failed.compared, [[0, 1], [5, 6]], 'the cells that each sort compared are not marked');
      assert.equal(failed.playerStep, '6 of 15');
      console.log(`${engine}: a check of a version that failed took ${failed.checkMs} ms in the Worker`);

      await answerWith(scanOneLessReference);
      const passed = await check(page);
      assert.equal(passed.message, 'Passed on every set: all 2 sets agree with the reference.');
      assert.equal(await page.evaluate((where) => document.querySelector(where).dataset.passed, itemOf(scanOneLess)), 'true');
      console.log(`${engine}: a check of a version that passed took ${passed.checkMs} ms in the Worker`);
      assert.deepEqual(page.errors, []);
      await page.close();
    });

    test('a teacher\'s exercise made in one browser opens in a fresh one, its task and starting code shown', async () => {
      const teacher = await browser.newPage({ width: 1200, height: 1200 });
      await openPage(teacher, server.url);
      await openExercise(teacher, 'Chosen_Order/By the last digit, the smaller first');
      const made = await teacher.evaluate(async (where) => {
        const within = document.querySelector(where);
        within.querySelector('.exercise-maker').open = true;
        within.querySelector('.exercise-maker-title').value = 'Odd last digits';
        within.querySelector('.exercise-maker-task').value = 'Sort by the last digit, a teacher\'s way.';
        within.querySelector('.exercise-maker-sets').value = '13 -21 5\n0 2147483647 -2147483648';
        return within.querySelector('.exercise-maker-link').value;
      }, part);
      assert.equal(made, '');
      await teacher.click(`${part} .exercise-maker-copy-link`);
      const link = await teacher.waitFor((where) => document.querySelector(`${where} .exercise-maker-link`).value, part);
      assert.match(link, /#exercise=[A-Za-z0-9_-]+$/);
      await teacher.close();

      const learner = await browser.newPage({ width: 1200, height: 1200 });
      await openPage(learner, link);
      const shown = await learner.evaluate((where) => {
        const within = document.querySelector(where);
        return {
          title: within.querySelector('.exercise-title').textContent,
          task: within.querySelector('.exercise-task').textContent,
          message: within.querySelector('.exercise-message').textContent,
          listed: within.querySelector('li button').textContent,
        };
      }, part);
      assert.deepEqual(shown, {
        title: 'Odd last digits',
        task: 'Sort by the last digit, a teacher\'s way.',
        message: 'This exercise came from a link. Its reference answer travels in the link too: whoever holds the link can read it.',
        listed: 'Odd last digits',
      });
      await learner.waitFor((where) => document.querySelectorAll(`${where} .exercise-editor .cm-line`).length > 3, part);
      const start = (await learner.evaluate(answerLines, part)).join('\n');
      assert.match(start, /int by_last_digit\(std::int32_t left, std::int32_t right\)/);
      assert.match(start, /return 0;/);
      assert.deepEqual([...teacher.errors, ...learner.errors], []);
      await learner.close();
    });
  });
}
