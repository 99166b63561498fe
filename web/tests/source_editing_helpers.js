// What the tests of a learner's version do as a learner would: open a
// file's pane, put the cursor on a line of it, and type there.
import assert from 'node:assert/strict';
import { readSourcePanes } from './dialogues.js';

export const sectionOf = (program) => `.program[data-program="${program}"]`;

// Opens a pane of the section, in sight, once its view stands. The panes
// are made once the list of files has come, after the page stands.
export async function showPane(page, section, file) {
  await page.waitFor(({ where, name }) => document.querySelector(`${where} .source[data-file="${name}"]`) !== null,
    { where: section, name: file }, 30000);
  await page.evaluate(({ where, name }) => {
    const holder = document.querySelector(`${where} .source[data-file="${name}"]`);
    holder.closest('details').open = true;
    holder.scrollIntoView({ block: 'center' });
  }, { where: section, name: file });
  await page.waitFor(({ where, name }) => document.querySelector(`${where} .source[data-file="${name}"] .cm-content`) !== null,
    { where: section, name: file }, 30000);
}

// Types text and a new line at the top of the file's pane, as a person would.
export async function typeAtTop(page, section, file, text) {
  await showPane(page, section, file);
  await page.click(`${section} .source[data-file="${file}"] .cm-scroller`);
  await page.press('Control+Home');
  await page.type(text);
  await page.press('Enter');
}

/**
 * Edits the file in its pane by keys: for each edit, from the last line to
 * the first so that the line numbers stay those of the original, the
 * cursor goes to the end of its line, back over `erase` characters with
 * Backspace, then types `type` and each line of `lines` after an Enter
 * (without their indentation, which the editor gives). Then checks that
 * the pane holds what was typed, indentation aside.
 * @param {{ line: number, erase?: number, type?: string, lines?: string[] }[]} edits lines counted from 1
 * @param {string} expected the file as the edits make it
 */
export async function editByKeys(page, program, file, edits, expected) {
  const section = sectionOf(program);
  await showPane(page, section, file);
  for (const { line, erase = 0, type = '', lines = [] } of [...edits].sort((a, b) => b.line - a.line)) {
    // The view draws only the lines near its sight: the cursor goes down by keys.
    await page.click(`${section} .source[data-file="${file}"] .cm-scroller`);
    await page.press('Control+Home');
    for (let down = 1; down < line; down++) await page.press('ArrowDown');
    await page.press('End');
    for (let count = 0; count < erase; count++) await page.press('Backspace');
    if (type) await page.type(type);
    for (const added of lines) {
      await page.press('Enter');
      await page.type(added.trim());
    }
  }
  const held = (await page.evaluate(readSourcePanes, program)).find(({ name }) => name.startsWith(file)).code;
  const unindented = (text) => text.split('\n').map((each) => each.trim()).join('\n');
  assert.equal(unindented(held), unindented(expected), `the pane of ${file} does not hold what was typed`);
}

/**
 * The file with the edits that editByKeys types made in its text.
 * @param {string} text
 * @param {{ line: number, erase?: number, type?: string, lines?: string[] }[]} edits
 */
export function editedText(text, edits) {
  const lines = text.split('\n');
  for (const { line, erase = 0, type = '', lines: added = [] } of [...edits].sort((a, b) => b.line - a.line)) {
    lines[line - 1] = `${lines[line - 1].slice(0, lines[line - 1].length - erase)}${type}`;
    lines.splice(line, 0, ...added);
  }
  return lines.join('\n');
}

/**
 * The line of text, counted from 1, that holds part: the nth such.
 * @param {string} text
 * @param {string} part
 */
export function lineHolding(text, part, nth = 1) {
  let seen = 0;
  const index = text.split('\n').findIndex((line) => line.includes(part) && ++seen === nth);
  assert.ok(index >= 0, `no line holds ${part}`);
  return index + 1;
}

/**
 * exchange_sort's lines in text (the site's exchange_sort.cpp), and the
 * edits that make its sort stop after a pass with no exchange, typed in
 * three places. The sort that takes its rule is the file's second sort.
 * @param {string} text
 */
export function earlyStopEdits(text) {
  const passLine = lineHolding(text, 'for (int pass = 1; pass < size; ++pass) {', 2);
  const exchangeLine = lineHolding(text, 'exchange_cells(&data[j], &data[j + 1]);', 2);
  // The inner loop's end: the second closing brace after the exchange.
  const innerEndLine = exchangeLine + 2;
  return {
    passLine,
    exchangeLine,
    edits: [
      { line: passLine, lines: ['bool exchanged = false;'] },
      { line: exchangeLine, lines: ['exchanged = true;'] },
      { line: innerEndLine, lines: ['if (!exchanged) {', 'return;', '}'] },
    ],
  };
}

// In the page: the console's status and transcript.
function consoleOf(where) {
  return {
    status: document.querySelector(`${where} .status`).textContent,
    transcript: document.querySelector(`${where} .transcript`).textContent,
  };
}

// Runs the version by its button and types each answer after its prompt;
// resolves to the console as the version left it, and when its last answer
// was sent. The time allowed holds the compiler's own first load.
export async function runVersion(page, program, answers) {
  const where = sectionOf(program);
  // The console may still say how the run before ended: the wait below
  // starts once the click has begun the compile, which the status says.
  await page.evaluate((selector) => {
    const status = document.querySelector(`${selector} .status`);
    delete status.dataset.compileBegun;
    const watch = new MutationObserver(() => {
      if (!status.textContent.startsWith('Compiling')) return;
      status.dataset.compileBegun = 'yes';
      watch.disconnect();
    });
    watch.observe(status, { childList: true, characterData: true, subtree: true });
  }, where);
  await page.click(`${where} .source-run-version`);
  await page.waitFor((selector) => document.querySelector(`${selector} .status`).dataset.compileBegun === 'yes', where, 10000);
  let answered = null;
  for (const [typed, answer] of answers.entries()) {
    const going = await page.waitFor(({ selector, count }) => {
      const status = document.querySelector(`${selector} .status`).textContent;
      const transcript = document.querySelector(`${selector} .transcript`);
      if (status !== 'Your version is running' && !status.startsWith('Compiling')) return 'ended';
      return transcript.textContent.endsWith(': ') && transcript.querySelectorAll('.in').length === count ? 'waiting' : false;
    }, { selector: where, count: typed }, 180000);
    if (going === 'ended') break;
    await page.evaluate((selector) => document.querySelector(`${selector} input.answer`).focus(), where);
    await page.type(answer);
    answered = Date.now();
    await page.press('Enter');
  }
  await page.waitFor((selector) => {
    const status = document.querySelector(`${selector} .status`).textContent;
    return status !== 'Your version is running' && !status.startsWith('Compiling');
  }, where, 180000);
  return { ...await page.evaluate(consoleOf, where), sinceAnswer: answered === null ? null : Date.now() - answered };
}

