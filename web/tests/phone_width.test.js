// At a phone's width (360 px), in every engine, served and as the single
// file: each line a program writes stays one line of its console, as at a
// terminal, only the console or a source pane may scroll sideways, never the
// page, and a source file's name stays whole by its marker.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { chosenOrderPrompt, dialogues, play, checkOutcome, waitForTranscriptEnding } from './dialogues.js';

const phone = { width: 360, height: 740 };

// One dialogue of each program, the longest lines among them.
const phoneDialogues = [
  'Fixed_Order runs without input',
  'Chosen_Order answered 2 sorts into decreasing order',
  'Action_Table_Menu answered 2, 0, 3 calls two actions and leaves',
].map((name) => dialogues.find((dialogue) => dialogue.name === name));

// The served site, and the single file opened from disk.
const sites = [
  { name: 'served', open: async () => { const server = await serve(); return { url: server.url, close: server.close }; } },
  {
    name: 'single file',
    open: async () => ({ url: pathToFileURL(path.resolve(siteDir, '..', 'exchange_sort_demos.html')).href, close: async () => {} }),
  },
];

// For each line of the program's transcript, how many rows of the console it
// is rendered on: the distinct tops of the boxes of a Range over its text.
function renderedRows(page, program) {
  return page.evaluate((name) => {
    const transcript = document.querySelector(`.program[data-program="${name}"] .transcript`);
    const walker = document.createTreeWalker(transcript, NodeFilter.SHOW_TEXT);
    const places = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let offset = 0; offset < node.data.length; offset++) places.push([node, offset]);
    }
    const rows = [];
    let start = 0;
    for (const line of transcript.textContent.split('\n')) {
      if (line) {
        const range = document.createRange();
        range.setStart(...places[start]);
        const [endNode, endOffset] = places[start + line.length - 1];
        range.setEnd(endNode, endOffset + 1);
        const tops = new Set([...range.getClientRects()].filter((box) => box.width > 0)
          .map((box) => Math.round(box.top)));
        rows.push({ line, rows: tops.size });
      }
      start += line.length + 1;
    }
    return rows;
  }, program);
}

function widths(page, program) {
  return page.evaluate((name) => {
    const screen = document.querySelector(`.program[data-program="${name}"] .console`);
    return {
      console: screen.clientWidth,
      consoleContent: screen.scrollWidth,
      viewport: window.innerWidth,
      page: document.documentElement.scrollWidth,
    };
  }, program);
}

async function checkOneRowPerLine(page, program) {
  for (const { line, rows } of await renderedRows(page, program)) {
    assert.equal(rows, 1, `${JSON.stringify(line)} is rendered on ${rows} rows`);
  }
}

async function checkNoSidewaysScroll(page, program) {
  const measured = await widths(page, program);
  assert.ok(measured.consoleContent <= measured.console,
    `the console's text is ${measured.consoleContent} px wide in ${measured.console} px`);
  assert.ok(measured.page <= measured.viewport, `the page is ${measured.page} px wide in ${measured.viewport} px`);
}

// While Chosen_Order waits, its last prompt and the answer field on one row.
async function checkAnswerOnPromptRow(page) {
  const [prompt, answer] = await page.evaluate(() => {
    const part = document.querySelector('.program[data-program="Chosen_Order"]');
    const text = part.querySelector('.transcript').lastChild.firstChild;
    const range = document.createRange();
    range.setStart(text, text.data.lastIndexOf('Enter'));
    range.setEnd(text, text.data.length);
    const last = [...range.getClientRects()].pop();
    const box = part.querySelector('input.answer').getBoundingClientRect();
    return [{ top: last.top, bottom: last.bottom }, { top: box.top, bottom: box.bottom }];
  });
  assert.ok(answer.top < prompt.bottom && prompt.top < answer.bottom,
    `the answer field (${answer.top}–${answer.bottom}) is not on the prompt's row (${prompt.top}–${prompt.bottom})`);
}

async function checkSourceNames(page) {
  const names = await page.evaluate(() => [...document.querySelectorAll('.source-file summary')].map((node) => ({
    name: node.textContent,
    height: node.getBoundingClientRect().height,
    row: parseFloat(getComputedStyle(node).lineHeight),
    shown: node.clientWidth,
    needed: node.scrollWidth,
  })));
  assert.ok(names.length > 0);
  for (const { name, height, row, shown, needed } of names) {
    assert.ok(height < 1.5 * row, `${name} takes ${height} px, rows of ${row} px`);
    assert.ok(needed <= shown, `${name} is cut: ${needed} px in ${shown} px`);
  }
}

async function checkSourcePanes(page) {
  await page.waitFor(() => document.querySelectorAll('details[open] .source').length > 0);
  // Each open pane in sight in turn, where its code view draws its lines:
  // a line that wrapped would stand taller than an empty one.
  const panes = await page.evaluate(async () => {
    const frame = () => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); });
    const measured = [];
    for (const node of document.querySelectorAll('details[open] .source')) {
      node.scrollIntoView({ block: 'start' });
      // Near sight, the pane makes its code view, in a task of its own.
      for (let frames = 0; frames < 300 && !node.querySelector('.cm-line'); frames++) await frame();
      await frame();
      const heights = [...node.querySelectorAll('.cm-line')].map((line) => line.getBoundingClientRect().height);
      const scroller = node.querySelector('.cm-scroller');
      measured.push({
        file: node.dataset.file,
        lines: heights.length,
        tallest: Math.max(...heights),
        row: Math.min(...heights),
        scrollsSideways: scroller.scrollWidth > scroller.clientWidth,
      });
    }
    window.scrollTo(0, 0);
    return measured;
  });
  assert.ok(panes.length > 0);
  for (const { file, lines, tallest, row, scrollsSideways } of panes) {
    assert.ok(lines > 1, `${file}: no lines drawn`);
    assert.ok(tallest < 1.5 * row, `${file}: a line takes ${tallest} px, rows of ${row} px`);
    assert.equal(scrollsSideways, true, `${file}: its longest lines fit 360 px, so nothing here shows that they scroll`);
  }
  const measured = await widths(page, 'Chosen_Order');
  assert.ok(measured.page <= measured.viewport, `the page is ${measured.page} px wide`);
}

const engines = availableEngines();
for (const { name, reason } of engines.skipped) {
  test(`at a phone's width in ${name}`, { skip: reason }, () => {});
}

for (const engine of engines.run) {
  for (const site of sites) {
    describe(`at a phone's width in ${engine}, ${site.name}`, () => {
      let opened;
      let browser;
      let page;
      // Why this engine cannot show the page 360 px wide, if it cannot.
      let narrowest = null;

      before(async () => {
        assert.ok(fs.existsSync(path.join(siteDir, 'index.html')),
          `${siteDir} holds no site: build it first (cmake --workflow --preset web)`);
        opened = await site.open();
        browser = await launch(engine);
        page = await browser.newPage(phone);
        await page.goto(opened.url);
        const width = await page.evaluate(() => innerWidth);
        if (width !== phone.width) narrowest = `${engine}'s window cannot be made narrower than ${width} px here`;
      });

      after(async () => {
        await browser?.close();
        await opened?.close();
      });

      for (const dialogue of phoneDialogues) {
        test(`${dialogue.name}: each line on one row, nothing scrolls sideways`, async (t) => {
          if (narrowest) return t.skip(narrowest);
          await play(page, dialogue);
          await checkOutcome(page, dialogue);
          await checkOneRowPerLine(page, dialogue.program);
          return checkNoSidewaysScroll(page, dialogue.program);
        });
      }

      test('the longest prompt and the answer field share its row', async (t) => {
        if (narrowest) return t.skip(narrowest);
        await page.click('.program[data-program="Chosen_Order"] button.run');
        await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
        await checkOneRowPerLine(page, 'Chosen_Order');
        await checkNoSidewaysScroll(page, 'Chosen_Order');
        await checkAnswerOnPromptRow(page);
        await page.type('2');
        return page.press('Enter');
      });

      test('each source file\'s name stands whole on its marker\'s row', async (t) => {
        if (narrowest) return t.skip(narrowest);
        return checkSourceNames(page);
      });

      test('the source panes keep their lines, scrolling sideways inside themselves', async (t) => {
        if (narrowest) return t.skip(narrowest);
        return checkSourcePanes(page);
      });
    });
  }
}
