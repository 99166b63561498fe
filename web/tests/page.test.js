// The page of the web build, in headless Chromium: each program is started by
// its button and answered by real key presses, and the console must then show
// exactly what a terminal shows, the typed answers included.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { launchChromium, serve, siteDir } = require('./site_server');
const {
  chosenOrderPrompt, menuPrompt, initialRows, growingRows, decreasingRows, dialogues,
} = require('./dialogues');

// What a program's part of the page shows.
function section(page, program) {
  const part = page.locator(`.program[data-program="${program}"]`);
  return {
    run: part.locator('button.run'),
    endOfInput: part.locator('button.end-input'),
    status: part.locator('.status'),
    transcript: part.locator('.transcript'),
    errors: part.locator('.transcript .err'),
    answer: part.locator('input.answer'),
    sources: part.locator('.source-file'),
  };
}

async function text(locator) {
  return locator.evaluate((node) => node.textContent);
}

async function allText(locator) {
  return (await locator.evaluateAll((nodes) => nodes.map((node) => node.textContent))).join('');
}

// Waits until the transcript ends with what is expected next.
async function waitForTranscriptEnding(page, program, ending) {
  await page.waitForFunction(
    ([name, end]) => document.querySelector(`.program[data-program="${name}"] .transcript`).textContent.endsWith(end),
    [program, ending]);
}

// Types a line and sends it with Enter, as a person at the keyboard does.
async function typeLine(page, line) {
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
}

async function waitForExit(page, program) {
  await page.waitForFunction(
    (name) => /^Exited with status|^Stopped/.test(document.querySelector(`.program[data-program="${name}"] .status`).textContent),
    program);
}

describe('the page', () => {
  let server;
  let browser;
  let page;
  const foreignRequests = [];
  const consoleErrors = [];

  before(async () => {
    assert.ok(fs.existsSync(path.join(siteDir, 'index.html')),
      `${siteDir} holds no site: build it first (cmake --workflow --preset web)`);
    server = await serve();
    browser = await launchChromium();
    page = await browser.newPage();
    // The programs answer within milliseconds; a broken page fails in seconds.
    page.setDefaultTimeout(10000);
    page.on('request', (request) => {
      if (!request.url().startsWith(server.url)) foreignRequests.push(request.url());
    });
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => consoleErrors.push(error.message));
    await page.goto(server.url);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  for (const dialogue of dialogues) {
    test(dialogue.name, async () => {
      const part = section(page, dialogue.program);
      await part.run.click();

      for (const step of dialogue.steps) {
        await waitForTranscriptEnding(page, dialogue.program,
          dialogue.program === 'Chosen_Order' ? chosenOrderPrompt : menuPrompt);
        // The keys go wherever the focus is: starting must have put it here.
        assert.equal(await part.answer.evaluate((node) => node === document.activeElement), true,
          'the answer field has no keyboard focus');
        if (step === 'end of input') {
          await page.keyboard.press('Control+d');
        } else {
          await typeLine(page, step);
        }
      }
      await waitForExit(page, dialogue.program);

      assert.equal(await text(part.transcript), dialogue.transcript);
      assert.equal(await allText(part.errors), dialogue.errors ?? '');
      assert.equal(await text(part.status), `Exited with status ${dialogue.status}`);
      assert.equal(await part.answer.isVisible(), false);
    });
  }

  test('the prompt is on the page while the program waits for the answer', async () => {
    const part = section(page, 'Chosen_Order');
    await part.run.click();
    await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
    // Nothing has been typed for a while: the program is still waiting.
    await page.waitForTimeout(300);
    assert.equal(await text(part.transcript), chosenOrderPrompt);
    assert.equal(await text(part.status), 'Running');
    assert.equal(await part.answer.isVisible(), true);
    await typeLine(page, '2');
    await waitForExit(page, 'Chosen_Order');
    assert.equal(await text(part.status), 'Exited with status 0');
  });

  test('a second run starts afresh and keeps nothing of the first', async () => {
    const part = section(page, 'Action_Table_Menu');
    await part.run.click();
    await waitForTranscriptEnding(page, 'Action_Table_Menu', menuPrompt);
    await typeLine(page, 'x');
    await waitForExit(page, 'Action_Table_Menu');
    assert.equal(await text(part.status), 'Exited with status 1');

    assert.equal(await text(part.run), 'Run again');
    await part.run.click();
    await waitForTranscriptEnding(page, 'Action_Table_Menu', menuPrompt);
    await typeLine(page, '1');
    await waitForTranscriptEnding(page, 'Action_Table_Menu', `function 2\n\n${menuPrompt}`);
    await typeLine(page, '3');
    await waitForExit(page, 'Action_Table_Menu');
    assert.equal(await text(part.transcript),
      `${menuPrompt}1\nYou enter 1, this call function 2\n\n${menuPrompt}3\nYou enter 3 for exit`);
    assert.equal(await text(part.status), 'Exited with status 0');
  });

  test('a run started again while the first waits replaces it', async () => {
    const part = section(page, 'Chosen_Order');
    await part.run.click();
    await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
    await part.run.click();
    await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
    await typeLine(page, '1');
    await waitForExit(page, 'Chosen_Order');
    assert.equal(await text(part.transcript), `${chosenOrderPrompt}1\n${initialRows}${growingRows}\n`);
  });

  test('the end-of-input button ends the input of a waiting program', async () => {
    const part = section(page, 'Chosen_Order');
    await part.run.click();
    await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
    await part.endOfInput.click();
    await waitForExit(page, 'Chosen_Order');
    assert.equal(await text(part.transcript), `${chosenOrderPrompt}\nChosen_Order: expected a number (1 or 2)\n`);
    assert.equal(await text(part.status), 'Exited with status 1');
  });

  test('each program can be started and answered by keyboard alone', async () => {
    await page.reload();
    const part = section(page, 'Chosen_Order');
    // Tab from the top of the page until the program's button has the focus.
    for (let presses = 0; presses < 20; presses++) {
      await page.keyboard.press('Tab');
      if (await part.run.evaluate((node) => node === document.activeElement)) break;
    }
    assert.equal(await part.run.evaluate((node) => node === document.activeElement), true,
      'Tab never reached the button that starts Chosen_Order');
    await page.keyboard.press('Enter');
    await waitForTranscriptEnding(page, 'Chosen_Order', chosenOrderPrompt);
    await typeLine(page, '2');
    await waitForExit(page, 'Chosen_Order');
    assert.equal(await text(part.transcript), `${chosenOrderPrompt}2\n${initialRows}${decreasingRows}\n`);
  });

  test('beside each program stands the source it was built from', async () => {
    const built = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
    const repository = path.resolve(__dirname, '..', '..');
    for (const program of ['Fixed_Order', 'Chosen_Order', 'Action_Table_Menu']) {
      const files = built[program];
      assert.ok(files && files.length > 0, `no sources listed for ${program}`);
      assert.match(files[0], new RegExp(`${program.toLowerCase()}\\.cpp$`));
      const part = section(page, program);
      await page.waitForFunction((name) => [...document.querySelectorAll(
        `.program[data-program="${name}"] .source`)].every((code) => code.textContent !== 'Loading…'), program);
      const shown = await part.sources.evaluateAll((nodes) => nodes.map((node) => ({
        name: node.querySelector('summary').textContent,
        code: node.querySelector('.source').textContent,
      })));
      assert.deepEqual(shown.map((file) => file.name), files);
      for (const file of shown) {
        assert.equal(file.code, fs.readFileSync(path.join(repository, file.name), 'utf8'), file.name);
      }
    }
  });

  test('on a phone\'s width the page needs no sideways scrolling', async () => {
    const phone = await browser.newPage({ viewport: { width: 360, height: 740 } });
    try {
      await phone.goto(server.url);
      await section(phone, 'Chosen_Order').run.click();
      await waitForTranscriptEnding(phone, 'Chosen_Order', chosenOrderPrompt);
      const width = await phone.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= 360, `the page is ${width} px wide`);
    } finally {
      await phone.close();
    }
  });

  test('the page asks nothing of another site and logs no error', async () => {
    // Runs after every test that loads and runs the programs in this page.
    assert.deepEqual(foreignRequests, []);
    assert.deepEqual(consoleErrors, []);
  });

  test('a screenshot of the page after a dialogue', async () => {
    const shot = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    try {
      await shot.goto(server.url);
      const part = section(shot, 'Chosen_Order');
      await part.run.click();
      await waitForTranscriptEnding(shot, 'Chosen_Order', chosenOrderPrompt);
      await typeLine(shot, '2');
      await waitForExit(shot, 'Chosen_Order');
      const file = process.env.DEMOS_SCREENSHOT
        || path.resolve(__dirname, '..', '..', 'build', 'web', 'screenshot.png');
      // Where the section is on the whole page, not in the scrolled view.
      const box = await shot.locator('.program[data-program="Chosen_Order"]').evaluate((node) => {
        const rect = node.getBoundingClientRect();
        return { x: rect.x + window.scrollX, y: rect.y + window.scrollY, width: rect.width, height: rect.height };
      });
      const margin = 16;
      await shot.screenshot({
        path: file,
        fullPage: true,
        clip: { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin },
      });
      assert.ok(fs.statSync(file).size > 0);
    } finally {
      await shot.close();
    }
  });
});
