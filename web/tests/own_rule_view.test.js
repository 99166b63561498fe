// The learner's rule as the learner follows it, in every engine, by clicks
// and keys: the steps brought where they look after a compile, at a desk's
// size and at a phone's; Clang's words beside the code without covering it;
// nothing left standing from an earlier compile or a stopped sort; the rule
// handed on and why there is a choice; the one line on 32-bit sizes; the
// work kept across a reload, an example that replaced it undone, and a link
// that brings it into a fresh browser, or says why it cannot.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve } from './site_server.js';
import { caretsIn, compileAndSort, compiledSaid, editorLinesIn, openEditor, section, typeRule } from './own_rule_helpers.js';

const editorText = async (page) => (await page.evaluate(editorLinesIn, section)).join('\n');
// In the page: whether the editor holds text, as editorText reads it.
function editorHolds({ where, text }) {
  return [...document.querySelectorAll(`${where} .your-rule-editor .cm-line`)].map((line) => line.textContent).join('\n') === text;
}
const messageOf = (page) => page.evaluate((where) => document.querySelector(`${where} .your-rule-message`).textContent, section);

// Where the editor, the player and the marked lines it shows stand in the
// window, and which element holds the focus.
function placesInWindow(where) {
  const place = (selector) => {
    const box = document.querySelector(selector).getBoundingClientRect();
    return { top: Math.round(box.top), bottom: Math.round(box.bottom) };
  };
  const player = document.querySelector(`${where} .sort-player`);
  return {
    height: innerHeight,
    editor: place(`${where} .your-rule-editor`),
    player: place(`${where} .sort-player`),
    markedLines: place(`${where} .sort-player .marked-lines`),
    markedCount: player.querySelectorAll('.marked-lines li').length,
    focusOnPlayer: document.activeElement === player,
  };
}

const { run: engines, skipped } = availableEngines();
for (const { name, reason } of skipped) test(`the learner's rule as they follow it in ${name}`, { skip: reason });

const rule = { source: 'int by_size(int left, int right)\n{\nreturn left > right ? 1 : 0;\n}\n', name: 'by_size' };

for (const engine of engines) {
  describe(`the learner's rule as they follow it in ${engine}`, () => {
    let browser;
    let server;
    const pages = [];
    const newPage = async (size) => {
      const page = await browser.newPage(size);
      pages.push(page);
      return page;
    };

    before(async () => {
      server = await serve();
      browser = await launch(engine);
    });

    after(async () => {
      await browser?.close();
      await server?.close();
    });

    test('at 1280 by 900, after "Compile and sort", the editor, the steps and their marked lines stand in sight together, the focus on the steps', async () => {
      const page = await newPage({ width: 1280, height: 900 });
      await openEditor(page, server.url);
      await typeRule(page, rule.source);
      const shown = await compileAndSort(page, [3, 1, 2]);
      assert.equal(shown.message, compiledSaid(rule.name, 3));
      for (const step of ['the start', 'step 1']) {
        const places = await page.evaluate(placesInWindow, section);
        for (const part of ['editor', 'player', 'markedLines']) {
          assert.ok(places[part].top >= 0 && places[part].bottom <= places.height, `at ${step}, ${part} stands at ${JSON.stringify(places[part])} in ${places.height}`);
        }
        assert.ok(places.markedCount >= 1, `at ${step}, no marked line is shown with the step`);
        assert.equal(places.focusOnPlayer, true, `at ${step}, the focus is elsewhere`);
        await page.press('ArrowRight');
      }
    });

    test('at 390 by 844, the steps are brought into sight after a compile, with their marked lines, and Clang\'s words cover none of the code', async () => {
      const page = await newPage({ width: 390, height: 844 });
      await openEditor(page, server.url);
      await typeRule(page, rule.source);
      await compileAndSort(page, [3, 1, 2]);
      const places = await page.evaluate(placesInWindow, section);
      assert.ok(places.player.top >= 0 && places.player.top < places.height / 2, `the player stands at ${places.player.top}`);
      assert.ok(places.markedLines.bottom <= places.height, `the marked lines end at ${places.markedLines.bottom}, below the window`);
      assert.equal(places.focusOnPlayer, true);

      // A misspelt name: the line keeps all its code in sight, Clang's label
      // whole on a row below it, even with the editor scrolled sideways, as
      // it stays after typing at the end of a long line.
      await typeRule(page, 'int by_size(int left, int right)\n{\nreturn left > right ? 1 : 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + lfet;\n}\n');
      const broken = await compileAndSort(page, [3, 1, 2]);
      assert.deepEqual(broken.editorMarks.filter(({ kind }) => kind === 'error').map(({ line }) => line), [3]);
      const drawn = await page.evaluate(async (where) => {
        const frame = () => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); });
        const line = document.querySelector(`${where} .your-rule-editor .cm-line.mark-error`);
        line.scrollIntoView({ block: 'center' });
        const scroller = line.closest('.cm-scroller');
        const boxes = () => {
          const range = document.createRange();
          range.selectNodeContents(line);
          const pane = scroller.getBoundingClientRect();
          return {
            code: range.getBoundingClientRect(),
            label: line.nextElementSibling.getBoundingClientRect(),
            left: scroller.parentElement.querySelector('.cm-gutters').getBoundingClientRect().right,
            right: pane.left + scroller.clientLeft + scroller.clientWidth,
          };
        };
        const whole = ({ label, left, right }) => label.left >= left - 0.5 && label.right <= right + 0.5;
        const atStart = boxes();
        scroller.scrollLeft = scroller.scrollWidth;
        await frame();
        const sideways = boxes();
        const diagnostics = document.querySelector(`${where} .your-rule-diagnostics`);
        return {
          label: line.dataset.mark,
          labelText: line.nextElementSibling.textContent,
          scrolled: scroller.scrollLeft > 0,
          belowCode: atStart.label.top - atStart.code.bottom,
          codeInside: atStart.code.left >= scroller.getBoundingClientRect().left,
          labelWhole: [whole(atStart), whole(sideways)],
          diagnosticsCut: diagnostics.scrollWidth > diagnostics.clientWidth,
        };
      }, section);
      assert.match(drawn.label, /lfet/);
      assert.equal(drawn.labelText, `◀ ${drawn.label}`);
      assert.equal(drawn.scrolled, true, 'the line fits: nothing here scrolls the editor sideways');
      assert.ok(drawn.belowCode >= -0.5, `the label stands ${-drawn.belowCode} px over the code`);
      assert.equal(drawn.codeInside, true, 'the line\'s code starts out of the editor');
      assert.deepEqual(drawn.labelWhole, [true, true], 'the label is not whole in sight, scrolled to the start and to the end');
      assert.equal(drawn.diagnosticsCut, false, 'Clang\'s output is cut at the side');
      // The source line wraps in Clang's box, the misspelt name on a row
      // after the first: its caret still stands under it.
      const { carets } = await page.evaluate(caretsIn, `${section} .your-rule-diagnostics`);
      assert.ok(carets.length > 0, 'Clang drew no caret under a line');
      for (const { line, caret, pointed } of carets) assert.ok(Math.abs(caret - pointed) <= 1, `${line}: the caret at ${caret} px, what it points at at ${pointed} px`);
    });

    test('nothing stands from an earlier compile, and a sort stopped at its first call says that no step ran, its moves closed, where it stopped marked', async () => {
      const page = await newPage({ width: 1200, height: 1700 });
      await openEditor(page, server.url);
      await typeRule(page, rule.source);
      assert.equal((await compileAndSort(page, [3, 1, 2])).message, compiledSaid(rule.name, 3));
      const playerShown = () => page.evaluate((where) => !document.querySelector(`${where} .sort-player`).hidden, section);
      assert.equal(await playerShown(), true);

      await typeRule(page, 'int by_size(int left, int right)\n{\nreturn left >\n}\n');
      assert.equal((await compileAndSort(page, [3, 1, 2])).message, 'Clang found 1 error: nothing ran.');
      assert.equal(await playerShown(), false, 'the steps of by_size stand under the failed compile');

      await typeRule(page, 'int by_overflow(int left, int right)\n{\nreturn left * 65536 * 65536 > right;\n}\n');
      const stopped = await compileAndSort(page, [7, 1, 2]);
      assert.equal(stopped.message, 'Undefined behaviour in by_overflow(7, 1), on line 3 of your_rule.cpp: a signed multiplication overflowed. No step ran before it.');
      // The overflow's line is marked in the rule's editor too.
      assert.deepEqual(stopped.editorMarks, [{ line: 3, kind: 'error' }]);
      const player = await page.evaluate((where) => {
        const part = document.querySelector(where);
        const open = (name) => !part.querySelector(`.${name}`).disabled;
        return {
          step: part.querySelector('.counter-step dd').textContent,
          moves: ['to-start', 'previous-pass', 'step-back', 'step-forward', 'next-pass', 'to-end', 'play'].filter(open),
          stoppedAt: [...part.querySelectorAll('.source[data-file="your_rule.cpp"] .cm-line.mark-error')].map((line) => Number(line.dataset.line)),
        };
      }, section);
      assert.deepEqual(player, { step: '0 of 0', moves: [], stoppedAt: [3] });
    });

    test('a helper defined before the rule: the last function that an order_rule holds is handed on, the chooser says why there is a choice', async () => {
      const page = await newPage({ width: 1200, height: 1700 });
      await openEditor(page, server.url);
      await typeRule(page, 'int distance(int left, int right)\n{\nreturn left > right ? left - right : right - left;\n}\n'
        + 'int by_distance_from_5(int left, int right)\n{\nreturn distance(left, 5) > distance(right, 5) ? 1 : 0;\n}\n');
      const first = await compileAndSort(page, [9, 5, 1, 6]);
      assert.equal(first.message, compiledSaid('by_distance_from_5', 4));
      assert.deepEqual(first.recording.final, [5, 6, 9, 1]);
      const chooser = await page.evaluate((where) => {
        const part = document.querySelector(where);
        return {
          shown: !part.querySelector('.your-rule-chosen-label').hidden,
          options: [...part.querySelectorAll('.your-rule-chosen option')].map((option) => option.value),
          chosen: part.querySelector('.your-rule-chosen').value,
          why: part.querySelector('.your-rule-why').textContent,
        };
      }, section);
      assert.deepEqual(chooser, {
        shown: true,
        options: ['distance', 'by_distance_from_5'],
        chosen: 'by_distance_from_5',
        why: 'distance and by_distance_from_5 can each be handed to exchange_sort as an order_rule; '
          + 'the page hands on the last one defined unless you choose another here: by_distance_from_5 was handed on.',
      });
      await page.evaluate((where) => {
        const chosen = document.querySelector(`${where} .your-rule-chosen`);
        chosen.value = 'distance';
        chosen.dispatchEvent(new Event('change', { bubbles: true }));
      }, section);
      assert.equal((await compileAndSort(page, [9, 5, 1, 6])).recording.rule, 'distance');
    });

    test('one line beside the editor says what is 32 bits wide here', async () => {
      const page = await newPage({ width: 1200, height: 900 });
      await openEditor(page, server.url);
      assert.equal(await page.evaluate((where) => document.querySelector(`${where} .your-rule-width`).textContent, section),
        'Here, as in any 32-bit WebAssembly build, long, pointers and std::size_t are 32 bits wide: '
        + 'a long that your native build keeps in 64 bits overflows sooner here.');
    });

    test('the work is kept across a reload; an example chosen over it can be undone, and the undo ends the offer and names the example the work started from; "Back to the example" brings that example back', async () => {
      const page = await newPage({ width: 1200, height: 1700 });
      await openEditor(page, server.url);
      const examples = await page.evaluate((where) => [...document.querySelectorAll(`${where} .your-rule-example option`)]
        .map((option) => option.textContent), section);
      const firstExample = await editorText(page);
      await typeRule(page, rule.source);
      await page.evaluate((where) => {
        const field = document.querySelector(`${where} .own-values`);
        field.value = '9 8 7';
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }, section);
      const typed = await editorText(page);

      await openEditor(page, server.url);
      assert.equal(await editorText(page), typed);
      assert.equal(await page.evaluate((where) => document.querySelector(`${where} .own-values`).value, section), '9 8 7');

      await page.evaluate(({ where, title }) => {
        const chooser = document.querySelector(`${where} .your-rule-example`);
        chooser.value = [...chooser.options].find((option) => option.textContent === title).value;
        chooser.dispatchEvent(new Event('change', { bubbles: true }));
      }, { where: section, title: examples[1] });
      assert.equal(await messageOf(page), 'Your rule was replaced by the example: Undo in the editor (Ctrl+Z) brings it back.');
      const example = await editorText(page);
      assert.notEqual(example, typed);
      await page.click(`${section} .your-rule-editor .cm-content`);
      await page.press('Control+z');
      await page.waitFor(editorHolds, { where: section, text: typed });
      assert.equal(await messageOf(page), '', 'the offer to undo is gone once undone');
      const chosen = (where) => {
        const chooser = document.querySelector(`${where} .your-rule-example`);
        return chooser.options[chooser.selectedIndex].textContent;
      };
      assert.equal(await page.evaluate(chosen, section), examples[0], 'the chooser names the example the work started from');

      await page.click(`${section} .your-rule-back`);
      assert.equal(await editorText(page), firstExample);
      assert.notEqual(firstExample, example);
      await openEditor(page, server.url);
      assert.equal(await editorText(page), firstExample, 'the example brought back is what is kept');
    });

    test('a link made in one browser opens the same rule in a fresh one, compiling nothing; a link that cannot be read changes nothing', async () => {
      const maker = await newPage({ width: 1200, height: 1700 });
      await openEditor(maker, server.url);
      await typeRule(maker, rule.source);
      const typed = await editorText(maker);
      // The clipboard answers late, as on a loaded machine: the link must
      // still come with the words on what became of it.
      await maker.evaluate(() => {
        const clipboard = navigator.clipboard;
        if (!clipboard) return;
        const write = clipboard.writeText.bind(clipboard);
        Object.defineProperty(clipboard, 'writeText', {
          value: (text) => new Promise((resolve) => { setTimeout(resolve, 300); }).then(() => write(text)),
        });
      });
      await maker.click(`${section} .your-rule-copy-link`);
      const link = await maker.waitFor((where) => {
        const field = document.querySelector(`${where} .your-rule-link`);
        return !field.hidden && field.value;
      }, section);
      assert.match(link, new RegExp(`^${server.url.replace(/\/$/, '')}/#rule=[A-Za-z0-9_-]+$`));
      // Headless browsers may refuse the clipboard: the link is shown to be copied by hand.
      const saidOfLink = await messageOf(maker);
      assert.ok(['The link is copied: it holds your rule and your numbers, and opens them wherever the page is served.',
        'The link is below: copy it by hand. It holds your rule and your numbers.'].includes(saidOfLink), `said: "${saidOfLink}"`);

      // Each page that was typed into fetches the compiler from its first
      // keystroke, which may still be coming: closed, they ask the server
      // nothing while the fresh page's requests are watched.
      for (const page of pages) await page.close();
      const fresh = await newPage({ width: 1200, height: 1700 });
      await openEditor(fresh, server.url);
      const firstExample = await editorText(fresh);
      assert.notEqual(firstExample, typed, 'the second browser is not fresh: it holds the first one\'s work');
      const asked = server.requested.length;
      await openEditor(fresh, link);
      await fresh.waitFor(editorHolds, { where: section, text: typed });
      assert.equal(await messageOf(fresh), 'This rule came from a link: nothing is compiled until you press "Compile and sort".');
      assert.deepEqual(server.requested.slice(asked).filter((name) => /^\/clang\/|own_rule_worker/.test(name)), []);

      // Changed, the rule is the learner's: a reload brings back their change, not the link's rule.
      await fresh.click(`${section} .your-rule-editor .cm-content`);
      await fresh.press('Control+End');
      await fresh.type('// mine');
      const changed = await editorText(fresh);
      assert.equal(await fresh.evaluate(() => location.hash), '');
      // The address is now the page's own, as a reload finds it.
      await openEditor(fresh, server.url);
      assert.equal(await editorText(fresh), changed);

      for (const [broken, said] of [
        ['#rule=@@', 'The rule in this link could not be read (it holds characters that no link of the page holds): nothing was changed.'],
        [link.slice(link.indexOf('#'), -12), 'The rule in this link could not be read (it is not whole): nothing was changed.'],
      ]) {
        await openEditor(fresh, `${server.url}${broken}`);
        await fresh.waitFor((where) => document.querySelector(`${where} .your-rule-message`).textContent !== '', section);
        assert.equal(await messageOf(fresh), said);
        assert.equal(await editorText(fresh), changed, 'the kept rule stays');
      }
      for (const page of pages) assert.deepEqual(page.errors, []);
    });
  });
}
