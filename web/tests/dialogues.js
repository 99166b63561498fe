// The dialogues typed into the page, and how a test plays one through the
// page that engines.js gives in every engine.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { siteDir } from './site_server.js';

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export const chosenOrderPrompt = '\nEnter 1 for sorting in the growing order\nEnter 2 for sorting in the decreasing order: ';
// Each row ends where the next heading's line end begins.
export const initialRows = '\nElements of the data in the initial order\n   2   6   4   8  10  12  89  68  45  37';
export const growingRows = '\nElements of the data in growing order\n   2   4   6   8  10  12  37  45  68  89';
export const decreasingRows = '\nElements of the data in decreasing order\n  89  68  45  37  12  10   8   6   4   2';
export const menuPrompt = 'Enter number between 0 and 2, 3 for exit: ';

// Each step is a line typed and sent with Enter, 'end of input' (Ctrl+D),
// or { typed, then: 'end of input' }: text typed and ended by Ctrl+D alone.
export const dialogues = [
  {
    name: 'Fixed_Order runs without input',
    program: 'Fixed_Order',
    steps: [],
    transcript: `${initialRows}${growingRows}\n`,
    status: 0,
  },
  {
    name: 'Chosen_Order answered 2 sorts into decreasing order',
    program: 'Chosen_Order',
    steps: ['2'],
    transcript: `${chosenOrderPrompt}2\n${initialRows}${decreasingRows}\n`,
    status: 0,
  },
  {
    name: 'Chosen_Order answered 1 sorts into growing order',
    program: 'Chosen_Order',
    steps: ['1'],
    transcript: `${chosenOrderPrompt}1\n${initialRows}${growingRows}\n`,
    status: 0,
  },
  {
    name: 'Chosen_Order refuses an answer that is not a number',
    program: 'Chosen_Order',
    steps: ['abc'],
    transcript: `${chosenOrderPrompt}abc\n\nChosen_Order: expected a number (1 or 2)\n`,
    errors: 'Chosen_Order: expected a number (1 or 2)\n',
    status: 1,
  },
  {
    name: 'Chosen_Order at the end of input',
    program: 'Chosen_Order',
    steps: ['end of input'],
    transcript: `${chosenOrderPrompt}\nChosen_Order: expected a number (1 or 2)\n`,
    errors: 'Chosen_Order: expected a number (1 or 2)\n',
    status: 1,
  },
  {
    name: 'Action_Table_Menu answered 2, 0, 3 calls two actions and leaves',
    program: 'Action_Table_Menu',
    steps: ['2', '0', '3'],
    transcript: `${menuPrompt}2\nYou enter 2, this call function 3\n\n`
      + `${menuPrompt}0\nYou enter 0, this call function 1\n\n`
      + `${menuPrompt}3\nYou enter 3 for exit`,
    status: 0,
  },
  {
    name: 'Action_Table_Menu refuses an answer that is not a number',
    program: 'Action_Table_Menu',
    steps: ['1', 'x'],
    transcript: `${menuPrompt}1\nYou enter 1, this call function 2\n\n`
      + `${menuPrompt}x\n\nAction_Table_Menu: expected a number (0 to 2, or 3 to exit)\n`,
    errors: 'Action_Table_Menu: expected a number (0 to 2, or 3 to exit)\n',
    status: 1,
  },
  {
    // As at a terminal: what was typed goes to the waiting read, the end
    // of input after it, so the number is read whole.
    name: 'Chosen_Order answered 1 and ended by Ctrl+D, with no Enter, reads the 1',
    program: 'Chosen_Order',
    steps: [{ typed: '1', then: 'end of input' }],
    transcript: `${chosenOrderPrompt}1${initialRows}${growingRows}\n`,
    status: 0,
  },
  {
    name: 'Action_Table_Menu at the end of input',
    program: 'Action_Table_Menu',
    steps: ['end of input'],
    transcript: `${menuPrompt}\nAction_Table_Menu: expected a number (0 to 2, or 3 to exit)\n`,
    errors: 'Action_Table_Menu: expected a number (0 to 2, or 3 to exit)\n',
    status: 1,
  },
];

// Resolves once the program's transcript ends with ending.
export function waitForTranscriptEnding(page, program, ending) {
  return page.waitFor(([name, end]) => document.querySelector(
    `.program[data-program="${name}"] .transcript`).textContent.endsWith(end), [program, ending]);
}

// Starts the dialogue's program by its button and types each step once the
// prompt stands in the console with the keyboard focus in the answer field.
export async function play(page, dialogue) {
  const program = `.program[data-program="${dialogue.program}"]`;
  await page.waitFor((selector) => document.querySelector(`${selector} button.run`) !== null, program);
  await page.click(`${program} button.run`);
  for (const step of dialogue.steps) {
    await waitForTranscriptEnding(page, dialogue.program,
      dialogue.program === 'Chosen_Order' ? chosenOrderPrompt : menuPrompt);
    // The keys go wherever the focus is: starting must have put it here.
    assert.equal(await page.evaluate((selector) => document.activeElement
      === document.querySelector(`${selector} input.answer`), program), true, 'the answer field has no keyboard focus');
    if (step === 'end of input') {
      await page.press('Control+d');
    } else if (typeof step === 'object') {
      await page.type(step.typed);
      await page.press('Control+d');
    } else {
      await page.type(step);
      await page.press('Enter');
    }
  }
  await page.waitFor((selector) => /^Exited with status|^Stopped/.test(
    document.querySelector(`${selector} .status`).textContent), program);
}

// The console shows what a terminal shows, and the program's exit status.
export async function checkOutcome(page, dialogue) {
  const shown = await page.evaluate((name) => {
    const part = document.querySelector(`.program[data-program="${name}"]`);
    return {
      transcript: part.querySelector('.transcript').textContent,
      errors: [...part.querySelectorAll('.transcript .err')].map((node) => node.textContent).join(''),
      status: part.querySelector('.status').textContent,
      answerShown: !part.querySelector('input.answer').hidden,
    };
  }, dialogue.program);
  assert.equal(shown.transcript, dialogue.transcript);
  assert.equal(shown.errors, dialogue.errors ?? '');
  assert.equal(shown.status, `Exited with status ${dialogue.status}`);
  assert.equal(shown.answerShown, false);
}

// In the page: the text of every source pane of a program, as its code
// view draws it. A view draws only the lines near the part of it in sight,
// so each pane is opened, brought into sight and scrolled through, line by
// numbered line; the page and the panes are then left as they were.
export async function readSourcePanes(name) {
  const frame = () => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); });
  const pageAt = [window.scrollX, window.scrollY];
  const files = [];
  for (const node of document.querySelectorAll(`.program[data-program="${name}"] .source-file`)) {
    const wasOpen = node.open;
    node.open = true;
    // An open pane makes its code view in a task of its own.
    for (let frames = 0; frames < 300 && !node.querySelector('.source .cm-scroller'); frames++) await frame();
    const scroller = node.querySelector('.source .cm-scroller');
    const lines = new Map();
    if (scroller) {
      node.scrollIntoView({ block: 'start' });
      const wasAt = scroller.scrollTop;
      for (let top = 0; ; top += Math.max(1, Math.floor(scroller.clientHeight / 2))) {
        scroller.scrollTop = top;
        await frame();
        for (const line of scroller.querySelectorAll('.cm-line[data-line]')) {
          lines.set(Number(line.dataset.line), line.textContent);
        }
        if (top >= scroller.scrollHeight - scroller.clientHeight) break;
      }
      scroller.scrollTop = wasAt;
    }
    node.open = wasOpen;
    const numbers = [...lines.keys()].sort((one, other) => one - other);
    files.push({
      name: node.querySelector('summary').textContent,
      // Lines 1 to n, each once, or the count is off and the text with it.
      numbered: numbers.every((number, index) => number === index + 1),
      code: scroller ? numbers.map((number) => lines.get(number)).join('\n') : node.querySelector('.source').textContent,
    });
  }
  window.scrollTo(...pageAt);
  return files;
}

// Beside each program, every file it was built from, as in the repository.
export async function checkSources(page) {
  const built = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
  await page.waitFor(() => document.querySelectorAll('details[open] .source').length > 0);
  for (const [program, files] of Object.entries(built)) {
    const shown = await page.evaluate(readSourcePanes, program);
    assert.deepEqual(shown.map((file) => file.name), files);
    for (const file of shown) {
      assert.equal(file.numbered, true, `${file.name}: the lines drawn are not numbered 1 to n`);
      // Lines joined by line ends: a file that ends with one ends with an empty line.
      assert.equal(file.code, fs.readFileSync(path.join(repository, file.name), 'utf8'), file.name);
    }
  }
}
