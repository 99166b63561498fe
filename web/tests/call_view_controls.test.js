// How Chosen_Order's call view is worked: by keyboard alone once a click
// gives it the focus, at the speed chosen, with and without motion, and at
// a phone's width.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  clickControl, describeWatchedPage, readSortView, runChosenOrder, sectionOf, showOwnNumbers, watchRecordings,
} from './call_view_helpers.js';

describeWatchedPage('the call view\'s controls', (opened) => {
  test('the view is worked by keyboard alone once a click gives it the focus', async () => {
    const recording = await runChosenOrder(opened.page, '2');
    await opened.page.click(`${sectionOf('Chosen_Order')} .sort-player .cells`);
    const read = () => opened.page.evaluate(readSortView, 'Chosen_Order');
    assert.equal((await read()).focused, true, 'a click on the view does not give it the focus');
    const firstOfPass = (pass) => recording.steps.findIndex((step) => step.pass === pass) + 1;
    const keys = [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowRight', 3], ['ArrowLeft', 2],
      ['End', recording.steps.length], ['ArrowRight', recording.steps.length], ['Home', 0], ['ArrowLeft', 0],
      // Page Down and Page Up move by passes, forward and back.
      ['PageDown', firstOfPass(1)], ['PageDown', firstOfPass(2)], ['ArrowRight', firstOfPass(2) + 1],
      ['PageUp', firstOfPass(2)], ['PageUp', firstOfPass(1)], ['PageUp', 0]];
    for (const [key, step] of keys) {
      await opened.page.press(key);
      const shown = await read();
      assert.equal(shown.step, step, `after ${key}`);
      assert.equal(shown.focused, true, `the focus left the view at ${key}`);
    }
    // Space by its key value: the seam's Firefox driver does not know the
    // name 'Space'.
    await opened.page.press(' ');
    assert.equal((await read()).playing, true, 'Space does not play');
    await opened.page.waitFor(() => Number(document.querySelector('.program[data-program="Chosen_Order"] .counter-step dd')
      .textContent.split(' ')[0]) >= 2, null, 5000);
    await opened.page.press(' ');
    const paused = await read();
    assert.equal(paused.playing, false, 'Space does not pause');
    await new Promise((resolve) => { setTimeout(resolve, 600); });
    assert.equal((await read()).step, paused.step, 'the steps went on after the pause');
  });

  test('a new run while the steps play stops the playing: the new recording waits at its start', async () => {
    await runChosenOrder(opened.page, '2');
    await opened.page.evaluate(() => {
      const player = document.querySelector('.program[data-program="Chosen_Order"] .sort-player');
      const input = player.querySelector('.speed-input');
      input.value = '20';
      input.dispatchEvent(new Event('input'));
      player.querySelector('.play').click();
    });
    await opened.page.waitFor(() => Number(document.querySelector('.program[data-program="Chosen_Order"] .counter-step dd')
      .textContent.split(' ')[0]) >= 2, null, 5000);
    await runChosenOrder(opened.page, '1');
    const started = await opened.page.evaluate(readSortView, 'Chosen_Order');
    assert.deepEqual([started.step, started.playing], [0, false]);
    await new Promise((resolve) => { setTimeout(resolve, 600); });
    const later = await opened.page.evaluate(readSortView, 'Chosen_Order');
    assert.deepEqual([later.step, later.playing], [0, false], 'the steps went on by themselves after the new run');
  });

  // Read in the same task as the click, so that no tick of the playing has
  // come between: Play at the last step shows the first at once.
  test('Play at the last step starts again from the first, and plays on from there', async () => {
    const recording = await runChosenOrder(opened.page, '2');
    const started = await opened.page.evaluate(() => {
      const player = document.querySelector('.program[data-program="Chosen_Order"] .sort-player');
      player.querySelector('.to-end').click();
      const before = player.querySelector('.counter-step dd').textContent;
      player.querySelector('.play').click();
      return { before, after: player.querySelector('.counter-step dd').textContent };
    });
    const last = recording.steps.length;
    assert.deepEqual(started, { before: `${last} of ${last}`, after: `0 of ${last}` });
    await opened.page.waitFor(() => Number(document.querySelector('.program[data-program="Chosen_Order"] .counter-step dd')
      .textContent.split(' ')[0]) >= 1, null, 5000);
    const playing = await opened.page.evaluate(readSortView, 'Chosen_Order');
    assert.equal(playing.playing, true, 'the playing stopped after the first step');
    assert.ok(playing.step < last, `step ${playing.step} of ${last}`);
    await clickControl(opened.page, 'play');
  });

  // Timed in the page, from the click on Play to each step that it
  // shows: a loaded machine runs timers late, never early, so the bounds
  // are the gaps' least (never under the chosen speed's, and under the
  // default speed's) and the steps' most, not how many a second brought.
  test('the speed sets how many steps a second are played', async () => {
    await runChosenOrder(opened.page, '2');
    const playFor = (speed, milliseconds) => opened.page.evaluate(async ({ value, playing }) => {
      const player = document.querySelector('.program[data-program="Chosen_Order"] .sort-player');
      player.querySelector('.to-start').click();
      const input = player.querySelector('.speed-input');
      input.value = String(value);
      input.dispatchEvent(new Event('input'));
      const counter = player.querySelector('.counter-step dd');
      let shown = counter.textContent;
      const times = [performance.now()];
      const steps = new MutationObserver(() => {
        if (counter.textContent === shown) return;
        shown = counter.textContent;
        times.push(performance.now());
      });
      steps.observe(counter, { childList: true, characterData: true, subtree: true });
      player.querySelector('.play').click();
      await new Promise((resolve) => { setTimeout(resolve, playing); });
      player.querySelector('.play').click();
      steps.disconnect();
      return { steps: times.length - 1, gaps: times.slice(1).map((time, index) => time - times[index]) };
    }, { value: speed, playing: milliseconds });
    const fast = await playFor(20, 1000);
    const leastGap = Math.min(...fast.gaps);
    assert.ok(fast.steps >= 2 && fast.steps <= 20, `${fast.steps} steps in a second at 20 a second`);
    assert.ok(leastGap >= 45 && leastGap < 200, `steps ${Math.round(leastGap)} ms apart at least, at 20 a second`);
    const slow = await playFor(1, 1000);
    assert.ok(slow.steps <= 1, `${slow.steps} steps in a second at 1 a second`);
    assert.equal((await opened.page.evaluate(readSortView, 'Chosen_Order')).playing, false);
  });

  // A transition shows as a running animation in document.getAnimations():
  // where motion is allowed, stepping starts some, which shows that the
  // check can see them.
  for (const reducedMotion of [true, false]) {
    test(`stepping ${reducedMotion ? 'without' : 'with'} motion`, async (context) => {
      const motionPage = await opened.browser.newPage({ width: 1200, height: 900, reducedMotion });
      try {
        await motionPage.goto(opened.server.url);
        if (reducedMotion && !motionPage.reducedMotion) {
          context.skip(motionPage.reducedMotionUnsupported);
          return;
        }
        await motionPage.waitFor(() => document.querySelector('.own-numbers') !== null);
        await motionPage.evaluate(watchRecordings);
        await runChosenOrder(motionPage, '2');
        const moving = [];
        for (const control of ['step-forward', 'step-forward', 'next-pass', 'step-back']) {
          // Asked at once: getAnimations() brings the styles up to date, so
          // the transitions that the click starts are there; a frame later
          // they may be over (0.25 s) on a loaded machine.
          moving.push(await motionPage.evaluate((name) => {
            document.querySelector(`.program[data-program="Chosen_Order"] .${name}`).click();
            return document.getAnimations().length;
          }, control));
        }
        if (reducedMotion) {
          assert.deepEqual(moving, [0, 0, 0, 0]);
        } else {
          assert.ok(moving.every((count) => count > 0), `animations at each step: ${moving}`);
        }
      } finally {
        await motionPage.close();
      }
    });
  }

  test('at a phone\'s width the view needs no sideways scrolling', async (context) => {
    const phone = await opened.browser.newPage({ width: 360, height: 740 });
    try {
      await phone.goto(opened.server.url);
      const width = await phone.evaluate(() => innerWidth);
      if (width !== 360) {
        context.skip(`the window is ${width} px wide at the narrowest here`);
        return;
      }
      await phone.waitFor(() => document.querySelector('.own-numbers') !== null);
      await phone.evaluate(watchRecordings);
      await runChosenOrder(phone, '2');
      await phone.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"] .step-forward').click());
      // A scroll bar of its own (Firefox) takes from the width: what is
      // scrolled is compared with what is seen.
      const overflow = () => phone.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      const widths = [await overflow()];
      // The widest values there are, as many as the form takes.
      await showOwnNumbers(phone, Array.from({ length: 20 }, () => '-2147483648').join(' '), 'growing_rule');
      await phone.waitFor(() => window.seen.own);
      await phone.evaluate(() => document.querySelector('.program[data-program="Chosen_Order"] .step-forward').click());
      widths.push(await overflow());
      assert.deepEqual(widths, [0, 0], 'pixels scrolled sideways');
    } finally {
      await phone.close();
    }
  });
});
