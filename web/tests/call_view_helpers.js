// What the call view's tests share: the functions each runs in the page to
// watch what the sections are sent and read what their views show, the
// ways a program is run and the views are worked, and a suite in each engine.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';

// In the page: keeps the last recording each section was sent by a run, and
// the last of a sort of the learner's numbers, and counts those sorts, so
// that a test can tell that nothing ran.
export function watchRecordings() {
  window.seen = {};
  window.errorsSeen = [];
  window.addEventListener('error', (event) => window.errorsSeen.push(event.message));
  window.addEventListener('unhandledrejection', (event) => window.errorsSeen.push(String(event.reason)));
  // Each sort of the learner's numbers that the view showed.
  window.sortCalls = [];
  for (const section of document.querySelectorAll('.program')) {
    section.addEventListener('recording', (event) => {
      const { recording, origin } = event.detail;
      if (origin === 'run') {
        window.seen[section.dataset.program] = recording;
      } else {
        window.sortCalls.push({ values: recording.initial, rule: recording.rule });
        window.seen.own = recording;
      }
    });
  }
  // The lines marked in a section's sources, each said to be in sight or
  // not where its pane stands. A code view draws the lines near the part of
  // it in sight (all of a file of this size), so a pane with marks that is
  // not in sight is brought there, as a reader would look at it, and read
  // once the view has stood still for two frames that were drawn: the view
  // corrects the lines' heights (a label's row among them) at a frame. A
  // frame that the engine holds back under load is not waited for past a
  // tenth of a second, and a wait that ended so counts for no stillness.
  window.readMarkedLines = async (section) => {
    const frame = () => new Promise((done) => {
      setTimeout(() => done(false), 100);
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    });
    const marks = [];
    for (const holder of section.querySelectorAll('.source.has-marks')) {
      if (!holder.closest('details').open) continue;
      const box = holder.getBoundingClientRect();
      if (box.top < 0 || box.bottom > window.innerHeight) holder.scrollIntoView({ block: 'nearest' });
      // A pane just opened makes its code view in a task of its own.
      for (let frames = 0; frames < 300 && !holder.querySelector('.cm-scroller'); frames++) await frame();
      const scroller = holder.querySelector('.cm-scroller');
      // Come into sight, the view measures its lines and shows the marked
      // ones again.
      for (let still = 0, last = null, frames = 0; still < 2 && frames < 60; frames++) {
        const drawn = await frame();
        const now = `${scroller.scrollTop} ${scroller.scrollHeight}`;
        if (now !== last) still = 0;
        else if (drawn) still += 1;
        last = now;
      }
      const found = new Map();
      // A label is in sight whole where it lies within the part of the pane
      // that shows code, right of the gutter and inside the scroll bars, and
      // clear of the code where it starts below the line's text.
      const collect = (inSightNow) => {
        const pane = scroller.getBoundingClientRect();
        const shows = {
          left: holder.querySelector('.cm-gutters').getBoundingClientRect().right,
          right: pane.left + scroller.clientLeft + scroller.clientWidth,
          top: pane.top,
          bottom: pane.top + scroller.clientTop + scroller.clientHeight,
        };
        for (const line of holder.querySelectorAll('.cm-line.marked')) {
          const number = Number(line.dataset.line);
          if (found.has(number)) continue;
          const lineBox = line.getBoundingClientRect();
          const label = line.nextElementSibling?.classList.contains('cm-mark-label') ? line.nextElementSibling : null;
          const labelBox = label?.getBoundingClientRect();
          const code = document.createRange();
          code.selectNodeContents(line);
          const codeBox = code.getBoundingClientRect();
          found.set(number, {
            file: holder.dataset.file,
            line: number,
            kind: [...line.classList].find((name) => name.startsWith('mark-')).slice('mark-'.length),
            label: line.dataset.mark,
            text: line.textContent,
            inSight: inSightNow && lineBox.top >= pane.top && lineBox.bottom <= pane.bottom,
            labelText: label?.textContent ?? null,
            labelInSight: Boolean(inSightNow && labelBox && labelBox.left >= shows.left - 0.5
              && labelBox.right <= shows.right + 0.5 && labelBox.top >= shows.top - 0.5 && labelBox.bottom <= shows.bottom + 0.5),
            labelClearOfCode: Boolean(labelBox && (!line.textContent.trim() || labelBox.top >= codeBox.bottom - 0.5)),
          });
        }
      };
      collect(true);
      // A longer file is not drawn whole: its marked lines out of sight are
      // found by scrolling through it, and the pane is then put back.
      const drawn = holder.querySelectorAll('.cm-line').length;
      const lineHeight = holder.querySelector('.cm-line').getBoundingClientRect().height;
      if (drawn < Math.floor(holder.querySelector('.cm-content').getBoundingClientRect().height / lineHeight) - 1) {
        const paneAt = scroller.scrollTop;
        for (let top = 0; top <= scroller.scrollHeight; top += Math.max(1, Math.floor(scroller.clientHeight / 2))) {
          scroller.scrollTop = top;
          await frame();
          collect(false);
        }
        scroller.scrollTop = paneAt;
      }
      marks.push(...found.values());
    }
    return marks.sort((one, other) => (one.file === other.file ? one.line - other.line : 0));
  };
}

// In the page: everything the sort view of a program shows, and the source
// lines it marks.
export async function readSortView(program) {
  const section = document.querySelector(`.program[data-program="${program}"]`);
  const player = section.querySelector('.sort-player');
  const rows = [...player.querySelectorAll('.cell-row')];
  const cells = (row) => [...row.querySelectorAll('.cell')].map((cell) => {
    // Where the bar stands in its area, in percent of its height from the
    // top, as set: while it moves to it, what is drawn lies between.
    const bar = cell.querySelector('.bar').style;
    const [bottom, height] = [Number.parseFloat(bar.bottom), Number.parseFloat(bar.height)];
    return {
      value: Number(cell.querySelector('.value').textContent),
      mark: ['compared', 'exchanged', 'kept'].find((kind) => cell.classList.contains(kind)) || null,
      index: cell.querySelector('.index').textContent,
      bar: { top: 100 - bottom - height, bottom: 100 - bottom },
    };
  });
  const counter = (name) => player.querySelector(`.counter-${name} dd`).textContent;
  const marks = await window.readMarkedLines(section);
  return {
    hidden: player.hidden,
    html: player.outerHTML,
    step: Number(counter('step').split(' ')[0]),
    counters: {
      step: counter('step'), pass: counter('pass'), position: counter('position'),
      comparisons: counter('comparisons'), exchanges: counter('exchanges'),
    },
    before: cells(rows[0]),
    after: rows[1].hidden ? null : cells(rows[1]),
    call: player.querySelector('.call-text').textContent,
    exchange: player.querySelector('.exchange-text').textContent,
    words: player.querySelector('.step-words').textContent,
    live: player.querySelector('.step-words').getAttribute('aria-live'),
    playing: player.querySelector('.play').getAttribute('aria-pressed') === 'true',
    focused: document.activeElement === player,
    marks,
    // The marked lines as the step quotes them beside the cells.
    quoted: [...player.querySelectorAll('.marked-lines li')].map((item) => ({
      place: item.querySelector('.place').textContent,
      code: item.querySelector('.code')?.textContent ?? null,
      label: item.querySelector('.label').textContent,
    })),
  };
}

// A recording as JSON: in it one array is often both a step's after and the
// next step's before, which WebDriver BiDi sends once and Puppeteer then
// gives back as undefined.
export async function seenRecording(page, key) {
  return JSON.parse(await page.evaluate((name) => JSON.stringify(window.seen[name] ?? null), key));
}

export const sectionOf = (program) => `.program[data-program="${program}"]`;

// The step quotes each line that the panes mark beside the cells: its
// place, its text as its pane draws it, and its label.
export function assertQuotedAsMarked(shown, where) {
  const byPlace = (one, other) => one.place.localeCompare(other.place, 'en', { numeric: true });
  const marked = shown.marks.map(({ file, line, text, label }) => ({ place: `${file}:${line}`, code: text.trim(), label }));
  assert.deepEqual([...shown.quoted].sort(byPlace), marked.sort(byPlace), where);
}

// Starts a program by its button and types each answer after its prompt.
export async function runProgram(page, program, answers) {
  await page.click(`${sectionOf(program)} button.run`);
  for (const [typed, answer] of answers.entries()) {
    await page.waitFor(({ selector, typed: count }) => {
      const transcript = document.querySelector(`${selector} .transcript`);
      return transcript.textContent.endsWith(': ') && transcript.querySelectorAll('.in').length === count;
    }, { selector: sectionOf(program), typed });
    await page.type(answer);
    await page.press('Enter');
  }
  await page.waitFor((selector) => /^Exited/.test(document.querySelector(`${selector} .status`).textContent),
    sectionOf(program));
}

export async function runChosenOrder(page, answer) {
  await runProgram(page, 'Chosen_Order', [answer]);
  await page.waitFor(() => !document.querySelector('.program[data-program="Chosen_Order"] .sort-player').hidden);
  return seenRecording(page, 'Chosen_Order');
}

// Runs Chosen_Order answered 2 and opens its lines; resolves to the
// milliseconds from the click on "Line by line" to the first step drawn,
// as the page measured them.
export async function openChosenOrderLines(page) {
  await runChosenOrder(page, '2');
  await page.evaluate((selector) => {
    const view = document.querySelector(`${selector} .line-view`);
    window.linesOpened = null;
    const clicked = performance.now();
    new MutationObserver((_, observer) => {
      if (view.querySelector('.line-view-body').hidden) return;
      window.linesOpened = performance.now() - clicked;
      observer.disconnect();
    }).observe(view, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
    view.querySelector('.line-view-open').click();
  }, sectionOf('Chosen_Order'));
  // The compiler is not needed for the original's lines: they come from the site's build.
  await page.waitFor(() => window.linesOpened !== null, undefined, 60000);
  return page.evaluate(() => window.linesOpened);
}

// The milliseconds that Chosen_Order's line view takes to draw a step, over
// count steps forward and as many back.
export function timeLineSteps(page, count) {
  return page.evaluate(({ selector, steps }) => {
    const next = document.querySelector(`${selector} .line-next`);
    const back = document.querySelector(`${selector} .line-back`);
    const started = performance.now();
    for (let step = 0; step < steps; step++) next.click();
    for (let step = 0; step < steps; step++) back.click();
    return (performance.now() - started) / (2 * steps);
  }, { selector: sectionOf('Chosen_Order'), steps: count });
}

// Clicks a control of Chosen_Order's view count times, in the page, where
// no frame passes between the clicks.
export async function clickControl(page, control, count = 1) {
  await page.evaluate(({ name, times }) => {
    const button = document.querySelector(`.program[data-program="Chosen_Order"] .sort-player .${name}`);
    for (let time = 0; time < times; time++) button.click();
  }, { name: control, times: count });
}

export async function showOwnNumbers(page, text, rule) {
  await page.evaluate(({ values, ruleName }) => {
    const form = document.querySelector('.own-numbers');
    form.querySelector('.own-values').value = values;
    form.querySelector('.own-rule').value = ruleName;
  }, { values: text, ruleName: rule });
  await page.click('.own-numbers .own-sort');
}

export function readOwnForm(page) {
  return page.evaluate(() => {
    const form = document.querySelector('.own-numbers');
    const field = form.querySelector('.own-values');
    const described = (field.getAttribute('aria-describedby') || '').split(' ')
      .map((id) => document.getElementById(id)).filter(Boolean);
    return {
      message: form.querySelector('.own-error').textContent,
      describedBy: described.map((node) => node.textContent).join(' '),
      alert: form.querySelector('.own-error').getAttribute('role'),
      invalid: field.getAttribute('aria-invalid'),
      sortCalls: window.sortCalls.length,
    };
  });
}

// Declares body(engine) as the suite of subject in each engine found; one
// not found is reported as skipped, with the reason.
export function describeInEachEngine(subject, body) {
  const engines = availableEngines();
  for (const skipped of engines.skipped || []) {
    describe(`${subject} in ${skipped.name}`, () => {
      test('is not run here', { skip: skipped.reason }, () => {});
    });
  }
  for (const engine of engines.run) {
    describe(`${subject} in ${engine}`, () => body(engine));
  }
}

// Declares body(opened) in each engine found, as describeInEachEngine does,
// around one page of the built site: served and opened before the suite,
// loaded afresh and watched before each test, and checked after the last
// for any error the engine's driver saw there (the console's included),
// whatever the tests checked. opened holds engine, server, browser, page.
export function describeWatchedPage(subject, body) {
  describeInEachEngine(subject, (engine) => {
    const opened = { engine, server: null, browser: null, page: null };
    before(async () => {
      opened.server = await serveBuiltSite();
      opened.browser = await launch(engine);
      opened.page = await opened.browser.newPage({ width: 1200, height: 900 });
    });
    after(async () => {
      try {
        assert.deepEqual(opened.page?.errors ?? [], []);
      } finally {
        await opened.browser?.close();
        await opened.server?.close();
      }
    });
    beforeEach(() => loadWatchedPage(opened.page, opened.server.url));
    body(opened);
  });
}

export async function serveBuiltSite() {
  assert.ok(fs.existsSync(path.join(siteDir, 'page.js')),
    `${siteDir} holds no call view: build it first (cmake --workflow --preset web)`);
  return serve();
}

// Each test starts from a page freshly loaded and watched.
export async function loadWatchedPage(page, url) {
  await page.goto(url);
  await page.waitFor(() => document.querySelector('.own-numbers') !== null);
  await page.evaluate(watchRecordings);
}
