// What the tests of the learner's rule do as a learner would: open the
// editor, type a rule into it, press "Compile and sort" and read what the
// form said.
import assert from 'node:assert/strict';

export const section = '.program[data-program="Chosen_Order"]';

// Scrolls to the editor, as a learner would, and waits for it to be made.
export async function showEditor(page) {
  await page.evaluate((where) => document.querySelector(`${where} .your-rule`).scrollIntoView(), section);
  await page.waitFor((where) => document.querySelector(`${where} .your-rule-editor .cm-content`) !== null, section, 30000);
}

// Loads the page at url, then shows its editor.
export async function openEditor(page, url) {
  await page.goto(url);
  await showEditor(page);
}

// Types source into the editor as a person would, over what it held. Each
// line is typed without its indentation, which the editor gives.
export async function typeRule(page, source) {
  // The editor's box, not its text, which a long label of Clang's may widen past it.
  await page.click(`${section} .your-rule-editor .cm-scroller`);
  await page.press('Control+a');
  await page.press('Backspace');
  const lines = source.split('\n');
  for (const [index, line] of lines.entries()) {
    if (line.trim()) await page.type(line.trim());
    if (index < lines.length - 1) await page.press('Enter');
  }
  // What the editor holds is what was typed, indentation aside: a key the
  // driver lost is said here, not as Clang's error in a later assertion.
  const held = await page.evaluate(editorLinesIn, section);
  assert.deepEqual(held.map((line) => line.trim()), lines.map((line) => line.trim()), 'the editor does not hold what was typed');
}

// In the page: the lines of the editor in the section where, as it shows them.
export function editorLinesIn(where) {
  return [...document.querySelectorAll(`${where} .your-rule-editor .cm-line`)].map((line) => line.textContent);
}

// Compiles and sorts by a click on the button, and resolves to what the
// form says, what Clang said, and the recording shown, if any. The time
// allowed holds the compiler's own first load, should an earlier test have
// failed before it asked for the compiler.
export async function compileAndSort(page, numbers, timeoutMs = 120000) {
  await page.evaluate(({ where, typed }) => {
    const part = document.querySelector(where);
    part.querySelector('.own-values').value = typed;
    window.ownRuleRecording = null;
    window.ownRuleDone = false;
    part.addEventListener('recording', (event) => { window.ownRuleRecording = event.detail.recording; }, { once: true });
    // Done once the part is no longer busy, after the click made it so.
    new MutationObserver((changes, observer) => {
      if (changes.some((change) => change.oldValue === 'true')) {
        window.ownRuleDone = true;
        observer.disconnect();
      }
    }).observe(part.querySelector('.your-rule'), { attributeFilter: ['aria-busy'], attributeOldValue: true });
  }, { where: section, typed: numbers.join(' ') });
  await page.click(`${section} .your-rule-compile`);
  await page.waitFor(() => window.ownRuleDone, null, timeoutMs);
  return JSON.parse(await page.evaluate((where) => {
    const part = document.querySelector(where);
    const editorMarks = [...part.querySelectorAll('.your-rule-editor .cm-line.marked')]
      .map((line) => ({ line: Number(line.dataset.line), kind: line.className.match(/mark-(\w+)/)[1] }));
    return JSON.stringify({
      message: part.querySelector('.your-rule-message').textContent,
      diagnostics: part.querySelector('.your-rule-diagnostics').textContent,
      progressDrawn: part.querySelector('.your-rule-progress').getClientRects().length > 0,
      editorMarks,
      recording: window.ownRuleRecording,
    });
  }, section));
}

// What the form says of a rule that compiled and sorted count numbers.
export const compiledSaid = (rule, count) => {
  const calls = (count - 1) ** 2;
  return `${rule} compiled: exchange_sort called it ${calls === 1 ? 'once' : `${calls} times`}, as the steps below show.`;
};

/**
 * Whether the page's engine names each wasm frame's code offset in a
 * stack, as V8 and SpiderMonkey do: the page finds the line of a trap
 * from those offsets alone.
 * @param {any} page
 */
export async function stackNamesOffsets(page) {
  return page.evaluate(() => {
    const trapping = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60, 0x00, 0x00,
      0x03, 0x02, 0x01, 0x00, 0x07, 0x05, 0x01, 0x01, 0x66, 0x00, 0x00, 0x0a, 0x05, 0x01, 0x03, 0x00, 0x00, 0x0b]);
    try {
      /** @type {any} */ (new WebAssembly.Instance(new WebAssembly.Module(trapping)).exports).f();
    } catch (thrown) {
      return /wasm-function\[[^\]]*\]:0x[0-9a-f]+/i.test(String(thrown?.stack));
    }
    return false;
  });
}

// In the page: Clang's caret lines in the element's text, each set against
// the source line above it (" 3 | code" over "   |  ^"): where the caret
// is drawn and where the character it points at is, which stand in one
// column however the lines wrap; and whether the text runs out at the side.
export function caretsIn(selector) {
  const box = document.querySelector(selector);
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  const places = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let offset = 0; offset < node.data.length; offset++) places.push([node, offset]);
  }
  const leftOf = (index) => {
    const range = document.createRange();
    range.setStart(...places[index]);
    range.setEnd(places[index][0], places[index][1] + 1);
    return range.getBoundingClientRect().left;
  };
  const lines = box.textContent.split('\n');
  const starts = lines.map((line, index) => lines.slice(0, index).join('\n').length + (index ? 1 : 0));
  const carets = [];
  for (let index = 1; index < lines.length; index++) {
    const caret = lines[index].indexOf('^');
    if (!/^\s*\|[\s~]*\^/.test(lines[index]) || !/^\s*\d+ \| /.test(lines[index - 1]) || caret >= lines[index - 1].length) continue;
    carets.push({
      line: lines[index - 1],
      caret: Math.round(leftOf(starts[index] + caret)),
      pointed: Math.round(leftOf(starts[index - 1] + caret)),
    });
  }
  return { carets, cut: box.scrollWidth > box.clientWidth };
}
