// At a phone's width (360 px) each line a program writes stays one line of
// its console, as at a terminal, and only the console or a source pane may
// scroll sideways, never the page; a source file's name stays by its marker.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { after, before, describe, test } = require('node:test');
const { launchChromium, serve, siteDir } = require('./site_server');
const { chosenOrderPrompt, dialogues, play, checkOutcome, waitForTranscriptEnding } = require('./dialogues');

const phone = { width: 360, height: 740 };

// One dialogue of each program, the longest lines among them.
const phoneDialogues = [
  'Fixed_Order runs without input',
  'Chosen_Order answered 2 sorts into decreasing order',
  'Action_Table_Menu answered 2, 0, 3 calls two actions and leaves',
].map((name) => dialogues.find((dialogue) => dialogue.name === name));

// The served site, and the single file opened from disk.
const pages = [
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
    const whole = transcript.textContent;
    const rows = [];
    let start = 0;
    for (const line of whole.split('\n')) {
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

for (const site of pages) {
  describe(`at a phone's width, ${site.name}`, () => {
    let opened;
    let browser;
    let page;

    before(async () => {
      assert.ok(fs.existsSync(path.join(siteDir, 'index.html')),
        `${siteDir} holds no site: build it first (cmake --workflow --preset web)`);
      opened = await site.open();
      browser = await launchChromium();
      page = await browser.newPage({ viewport: phone });
      page.setDefaultTimeout(10000);
      await page.goto(opened.url);
    });

    after(async () => {
      await browser?.close();
      await opened?.close();
    });

    for (const dialogue of phoneDialogues) {
      test(`${dialogue.name}: each line on one row, nothing scrolls sideways`, async () => {
        await play(page, dialogue);
        await checkOutcome(page, dialogue);
        await checkOneRowPerLine(page, dialogue.program);
        await checkNoSidewaysScroll(page, dialogue.program);
      });
    }

    test('the longest prompt and the answer field share its row', async () => {
      const field = page.locator('.program[data-program="Chosen_Order"] input.answer');
      await page.locator('.program[data-program="Chosen_Order"] button.run').click();
      await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
      await checkOneRowPerLine(page, 'Chosen_Order');
      await checkNoSidewaysScroll(page, 'Chosen_Order');
      const [prompt, answer] = await field.evaluate((node) => {
        const text = node.previousSibling.lastChild.firstChild;
        const range = document.createRange();
        range.setStart(text, text.data.lastIndexOf('Enter'));
        range.setEnd(text, text.data.length);
        const last = [...range.getClientRects()].pop();
        const box = node.getBoundingClientRect();
        return [{ top: last.top, bottom: last.bottom }, { top: box.top, bottom: box.bottom }];
      });
      assert.ok(answer.top < prompt.bottom && prompt.top < answer.bottom,
        `the answer field (${answer.top}–${answer.bottom}) is not on the prompt's row (${prompt.top}–${prompt.bottom})`);
      await page.keyboard.type('2');
      await page.keyboard.press('Enter');
    });

    test('each source file\'s name stands whole on its marker\'s row', async () => {
      const names = await page.locator('.source-file summary').evaluateAll((nodes) => nodes.map((node) => ({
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
    });

    test('the source panes keep their lines, scrolling sideways inside themselves', async () => {
      await page.waitForFunction(() => [...document.querySelectorAll('.source')]
        .every((code) => code.textContent !== 'Loading…'));
      const panes = await page.locator('details[open] .source').evaluateAll((nodes) => nodes.map((node) => {
        const style = getComputedStyle(node);
        return {
          lines: node.textContent.replace(/\n$/, '').split('\n').length,
          height: node.scrollHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
          row: parseFloat(style.lineHeight),
        };
      }));
      assert.ok(panes.length > 0);
      for (const { lines, height, row } of panes) {
        assert.ok(height < (lines + 1) * row, `${lines} lines take ${height} px, rows of ${row} px`);
      }
      const measured = await widths(page, 'Chosen_Order');
      assert.ok(measured.page <= measured.viewport, `the page is ${measured.page} px wide`);
    });
  });
}
