// "Your own rule" in every engine, as a learner uses it: a rule typed into
// the editor, compiled by Clang in the page's Worker, and called by the
// compiled exchange_sort, whose recorded steps are set against the
// documented sort with the same rule in JavaScript; Clang's errors, a wrong
// type, undefined behaviour, a trap and an endless loop each said, after
// which the page compiles and sorts again. The compiler is fetched only when
// asked, from the site, while the page goes on drawing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { expectedSort, withoutReturnLines } from './documented_sort.js';
import { compileAndSort, compiledSaid, openEditor, section, showEditor, stackNamesOffsets, typeRule } from './own_rule_helpers.js';

const testsDir = path.dirname(fileURLToPath(import.meta.url));

// What the build wrote of the compiler's files as they travel.
const transfer = JSON.parse(fs.readFileSync(path.join(siteDir, 'clang', 'transfer.json'), 'utf8'));

const typedRule = {
  source: '#include <cstdint>\n\n// The tens decide; C++ division truncates toward zero.\nint by_tens(std::int32_t left, std::int32_t right)\n{\n    return left / 10 > right / 10 ? 1 : 0;\n}\n',
  name: 'by_tens',
  line: 4,
  // The line of its return, which the step marks as it ran.
  returnLine: 6,
  rule: (left, right) => (Math.trunc(left / 10) > Math.trunc(right / 10) ? 1 : 0),
};
const typedNumbers = [25, -7, 13, 25, -70, 4, -7, 0];


const { run: engines, skipped } = availableEngines();
for (const { name, reason } of skipped) {
  test(`your own rule in ${name}`, { skip: reason });
}

for (const engine of engines) {
  describe(`your own rule in ${engine}`, () => {
    let browser;
    let page;
    let server;
    let releaseCompiler;

    before(async () => {
      // The compiler's largest file is held back until the test has seen
      // the progress bar show every byte of the others.
      const held = new Promise((resolve) => { releaseCompiler = resolve; })
        .then(() => fs.promises.readFile(path.join(siteDir, 'clang', transfer.files['llvm.core.wasm'].stored)));
      server = await serve(siteDir, { [`/clang/${transfer.files['llvm.core.wasm'].stored}`]: held });
      browser = await launch(engine);
      page = await browser.newPage({ width: 1200, height: 1700 });
      await page.goto(server.url);
    });

    after(async () => {
      releaseCompiler?.();
      await browser?.close();
      await server?.close();
    });

    test('a rule typed into the editor: the compiler fetched only then, from the site, its bytes counted as they come, the page drawing throughout; every call of it recorded', async () => {
      await showEditor(page);
      assert.deepEqual(server.requested.filter((name) => /^\/clang\/|own_rule_worker/.test(name)), [],
        'nothing of the compiler is fetched before the learner asks');
      await typeRule(page, typedRule.source);

      // While the compiler loads and compiles: each distance of a frame
      // from the one before over 200 ms; each time the main thread ran no
      // timer for over 200 ms, which is a task that long in any engine; and
      // the long tasks where the engine tells of them.
      await page.evaluate(() => {
        window.drawing = { longestGap: 0, longestTask: 0, frameGaps: [], timerGaps: [], longTasks: [], stop: false };
        // From the first frame: WebKit draws the first one after a driver's
        // script late, however idle the page.
        let lastFrame = null;
        const frame = (now) => {
          if (lastFrame !== null) {
            window.drawing.longestGap = Math.max(window.drawing.longestGap, now - lastFrame);
            if (now - lastFrame > 200) window.drawing.frameGaps.push(now - lastFrame);
          }
          lastFrame = now;
          if (!window.drawing.stop) requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        let lastTimer = performance.now();
        const timer = () => {
          const now = performance.now();
          window.drawing.longestTask = Math.max(window.drawing.longestTask, now - lastTimer);
          if (now - lastTimer > 200) window.drawing.timerGaps.push(now - lastTimer);
          lastTimer = now;
          if (!window.drawing.stop) setTimeout(timer, 0);
        };
        setTimeout(timer, 0);
        window.drawing.longTasksTold = PerformanceObserver.supportedEntryTypes.includes('longtask');
        if (window.drawing.longTasksTold) {
          new PerformanceObserver((list) => window.drawing.longTasks.push(...list.getEntries().map((entry) => entry.duration)))
            .observe({ type: 'longtask' });
        }
      });
      // The compiler's modules come one after another, its headers and
      // libraries (llvm-resources.tar) beside them: with the first module
      // held back, the headers alone arrive, and the bar must come to show
      // all their bytes as they came compressed, and stay there while no
      // more come, however the reports of them were spaced.
      const clang = path.join(siteDir, 'clang');
      const total = Object.values(transfer.files).reduce((sum, file) => sum + file.wire, 0);
      assert.equal(total, Object.values(transfer.files).reduce((sum, file) => sum + fs.statSync(path.join(clang, file.stored)).size, 0));
      const arrived = transfer.files['llvm-resources.tar'].wire;
      const done = compileAndSort(page, typedNumbers);
      let shownWhileHeld;
      try {
        shownWhileHeld = await page.waitFor(({ where, bytes }) => {
          const bar = document.querySelector(`${where} .your-rule-progress`);
          const progress = bar.querySelector('progress');
          return !bar.hidden && progress.value === bytes && [progress.value, progress.max, bar.textContent];
        }, { where: section, bytes: arrived }, 60000);
      } finally {
        releaseCompiler();
        await done.catch(() => {});
      }
      assert.deepEqual(shownWhileHeld,
        [arrived, total, `Fetching the compiler: ${(arrived / 1e6).toFixed(1)} of ${(total / 1e6).toFixed(1)} MB `]);
      const { message, recording, progressDrawn } = await done;
      const drawing = await page.evaluate(() => { window.drawing.stop = true; return window.drawing; });

      assert.equal(message, compiledSaid(typedRule.name, typedNumbers.length));
      assert.equal(progressDrawn, false, 'the progress bar is gone once the steps are shown');
      const expected = expectedSort(typedNumbers, typedRule.name, typedRule.rule);
      assert.equal(recording.rule, typedRule.name);
      assert.deepEqual(withoutReturnLines(recording.steps), expected.steps);
      assert.deepEqual(recording.final, expected.final);
      assert.equal(recording.source, typedRule.source, 'the editor indents each typed line as the rule is written');

      // The return that ran is marked in the rule's pane as the player steps.
      await page.click(`${section} .step-forward`);
      const marked = await page.waitFor((where) => {
        const line = document.querySelector(`${where} .source[data-file="your_rule.cpp"] .cm-line.mark-rule`);
        return line && [Number(line.dataset.line), line.dataset.mark];
      }, section);
      assert.deepEqual(marked, [typedRule.returnLine, `returned ${expected.steps[0].result}`]);

      console.log(`# ${engine}: while the compiler loaded and compiled, the main thread ran no timer for ${Math.round(drawing.longestTask)} ms `
        + `at most, drew no frame for ${Math.round(drawing.longestGap)} ms at most; long tasks: ${drawing.longTasks.map(Math.round).join(', ') || 'none told'}`);
      // Where the engine records its long tasks (Chromium), they tell what
      // the page held the main thread with. Timers tell of the machine's
      // load as well: with it kept busy, one came over 200 ms late now and
      // then (Chromium's, 226 ms), so one such gap is taken, not two, and
      // none of half a second: work that the page did on its main thread
      // at each report, or once for long, is still seen. Frames tell of it
      // most: WebKitGTK, which paints on the CPU here, drew five frames
      // 203-238 ms apart in one compile with the machine oversubscribed
      // threefold, and under 90 ms apart with it merely busy; so a frame
      // must come within half a second.
      const gapsSaid = (gaps) => `${gaps.map(Math.round).join(', ')} ms`;
      if (drawing.longTasksTold) {
        assert.deepEqual(drawing.longTasks.filter((duration) => duration > 200), []);
      } else {
        assert.ok(drawing.timerGaps.length <= 1 && drawing.timerGaps.every((gap) => gap < 500),
          `the main thread ran no timer for ${gapsSaid(drawing.timerGaps)}`);
      }
      assert.ok(drawing.frameGaps.every((gap) => gap < 500), `the page drew no frame for ${gapsSaid(drawing.frameGaps)}`);
      assert.ok(server.requested.includes(`/clang/${transfer.files['llvm.core.wasm'].stored}`) && server.requested.includes('/clang/bundle.js'));
      if (page.requests !== null) {
        assert.deepEqual(page.requests.filter((url) => !url.startsWith(server.url) && !url.startsWith('data:')), []);
      }
    });

    // WebKitGTK 2.50's MiniBrowser, driven by its WebDriver, keeps no entry
    // of Cache Storage across a load of the page (one of 2 bytes, put and
    // matched, is gone after location.reload()), though it keeps localStorage.
    const cacheSkipped = engine === 'webkit'
      && 'WebKitGTK\'s MiniBrowser under WebDriver keeps no Cache Storage entry across a page load';
    test('a second visit: the compiler\'s files come from the browser\'s cache, none of them fetched again', { skip: cacheSkipped }, async () => {
      const stored = Object.values(transfer.files).map((file) => `/clang/${file.stored}`);
      // One compile makes sure the compiler was fetched, whatever an earlier test did.
      releaseCompiler();
      await showEditor(page);
      // The rule is what the page kept of the learner's work, whichever it is.
      assert.match((await compileAndSort(page, [3, 1, 2])).message, / compiled: /);
      // The cache keeps what it is given as it is read, and may finish writing after.
      const count = Object.keys(transfer.files).length;
      await page.waitFor(async (files) => {
        const names = await caches.keys();
        const kept = await Promise.all(names.map(async (name) => (await (await caches.open(name)).keys()).length));
        return kept.reduce((sum, each) => sum + each, 0) === files;
      }, count, 20000);

      const asked = server.requested.length;
      await openEditor(page, server.url);
      assert.match((await compileAndSort(page, [3, 1, 2])).message, / compiled: /);
      const since = server.requested.slice(asked);
      assert.ok(since.includes('/clang/bundle.js') && since.includes('/clang/transfer.json'), since.join(' '));
      assert.deepEqual(since.filter((name) => stored.includes(name)), []);
    });

    test('Clang\'s errors as it prints them, each line marked in the editor; a function of another type named as no order_rule', async () => {
      await typeRule(page, '#include <cstdint>\nint by_tens(std::int32_t left, std::int32_t right)\n{\nreturn left / 10 > right / 10\n}\n');
      const broken = await compileAndSort(page, [3, 1]);
      assert.equal(broken.message, 'Clang found 1 error: nothing ran.');
      assert.match(broken.diagnostics, /^your_rule\.cpp:4:\d+: error: expected ';' after return statement$/m);
      assert.deepEqual(broken.editorMarks, [{ line: 4, kind: 'error' }]);
      assert.equal(broken.recording, null);

      // The last line of a file, with no line end after it, is marked too.
      await typeRule(page, 'int by_tens(int left, int right) { return left / 10 > right / 10 }');
      const lastLine = await compileAndSort(page, [3, 1]);
      assert.match(lastLine.diagnostics, /^your_rule\.cpp:1:\d+: error: expected ';' after return statement$/m);
      assert.deepEqual(lastLine.editorMarks, [{ line: 1, kind: 'error' }]);

      await typeRule(page, 'long long wide(long long left, long long right)\n{\nreturn left > right;\n}\n');
      const wide = await compileAndSort(page, [3, 1]);
      assert.equal(wide.message, 'Clang found 1 error: nothing ran.');
      assert.match(wide.diagnostics, /cannot initialize a variable of type 'const order_rule' \(aka 'int \(\*const\)\(int, int\)'\)/);
      assert.deepEqual(wide.editorMarks, [{ line: 1, kind: 'error' }]);

      // Clang's words stand on the learner's declaration, at its return type.
      await typeRule(page, '#include <cstdint>\n// the larger goes right\nbool by_size(std::int32_t left, std::int32_t right)\n{\nreturn left > right;\n}\n');
      const returnsBool = await compileAndSort(page, [3, 1]);
      assert.equal(returnsBool.message, 'Clang found 1 error: nothing ran.');
      assert.match(returnsBool.diagnostics, /^your_rule\.cpp:3:1: error: cannot initialize a variable of type 'const order_rule' .*: different return type \('int' vs 'bool'\)\n {4}3 \| bool by_size\(std::int32_t left, std::int32_t right\)\n {6}\| \^~~~$/m);
      assert.doesNotMatch(returnsBool.diagnostics, /handed_to_exchange_sort/);
      assert.deepEqual(returnsBool.editorMarks, [{ line: 3, kind: 'error' }]);
    });

    // What a learner writes by mistake, or to see what the page does, as
    // they would type it, and what the page must say: its message, the
    // lines marked in the editor, what Clang said, or the recording made.
    // Each is followed by a good rule, which must compile and sort.
    const tenTimes = '#define TEN(x) x x x x x x x x x x\n';
    const mistakes = [
      {
        what: 'a block left open',
        source: 'int by_size(int left, int right)\n{\nif (left > right) {\nreturn 1;\nreturn 0;\n}\n',
        message: 'Clang found 1 error: nothing ran.', said: /^your_rule\.cpp:\d+:\d+: error: expected '}'$/m, marked: [2, 'note'],
      },
      {
        what: 'a header that is not there',
        source: '#include <vectr>\nint by_size(int left, int right)\n{\nreturn left > right;\n}\n',
        message: 'Clang found 1 error: nothing ran.', said: /^your_rule\.cpp:1:10: fatal error: 'vectr' file not found$/m, marks: [[1, 'error']],
      },
      {
        what: 'templates nested deeper than the page lets Clang go',
        source: 'template <int N> struct depth { static constexpr int value = depth<N - 1>::value + 1; };\ntemplate <> struct depth<0> { static constexpr int value = 0; };\nint by_size(int left, int right) { return left + depth<300>::value > right; }\n',
        message: 'Clang found 1 error: nothing ran.', said: /recursive template instantiation exceeded maximum depth of 200/, marked: [1, 'error'],
      },
      {
        what: 'templates as deep as Clang takes them',
        source: 'template <int N> struct depth { static constexpr int value = depth<N - 1>::value + 1; };\ntemplate <> struct depth<0> { static constexpr int value = 0; };\nint by_size(int left, int right) { return left + depth<190>::value > right + 190; }\n',
        numbers: [3, 1, 2], final: [1, 2, 3],
      },
      {
        what: 'printing from the rule',
        source: '#include <cstdio>\nint by_size(int left, int right)\n{\nstd::printf("%d\\n", left);\nreturn left > right;\n}\n',
        message: 'by_size calls printf, which writes to a console or a file: a rule runs where there is no console, file or clock, so it cannot use it.',
        marks: [[4, 'error']],
      },
      {
        what: 'a function declared and never defined',
        source: 'int helper(int value);\nint by_helper(int left, int right) { return helper(left) > helper(right); }\n',
        message: 'helper is declared but defined nowhere: define it in your_rule.cpp, or use a function that the C and C++ libraries define.',
        marks: [[1, 'error']],
      },
      {
        what: 'a gigabyte of static data',
        source: 'static char big[1 << 30];\nint by_big(int left, int right) { big[left & 1023] = 1; return left > right; }\n',
        message: 'Your rule keeps 1,073,741,824 bytes of data, big alone 1,073,741,824: a rule may keep at most 1,048,576.',
        marks: [[1, 'error']],
      },
      {
        what: 'a global made by a call, and a name in UTF-8',
        source: '#include <cstdlib>\nconst int centre = std::abs(-50);\nint näher(int left, int right) { return std::abs(left - centre) > std::abs(right - centre); }\n',
        numbers: [0, 49, 100, 52], final: [49, 52, 0, 100], rule: 'näher',
      },
      {
        what: 'a global whose initialiser never ends',
        source: 'int forever(int from) { while (from != -1) { from = from % 7 + 1; } return from; }\nconst int stuck = forever(3);\nint by_stuck(int left, int right) { return left + stuck > right; }\n',
        message: 'The global stuck\'s initialiser did not finish: it ran more than 1,000,000,000 steps, on line 1 of your_rule.cpp, so the rule was never called.',
        stoppedOn: 1,
      },
      {
        what: 'undefined behaviour',
        source: '#include <cstdint>\nint by_difference(std::int32_t left, std::int32_t right)\n{\nreturn left - right > 0 ? 1 : 0;\n}\n',
        numbers: [3, 2, -2147483648, 1], steps: 1,
        message: 'Undefined behaviour in by_difference(3, -2147483648), on line 4 of your_rule.cpp: a signed subtraction overflowed. The steps before it are shown below.',
        stoppedOn: 4,
      },
      {
        what: 'a trap',
        source: 'int trapping(int left, int right)\n{\nif (left > 50) __builtin_trap();\nreturn left > right;\n}\n',
        numbers: [3, 89, 5], steps: 1,
        message: 'trapping(89, 5) trapped, on line 3 of your_rule.cpp: it reached __builtin_trap(). The steps before it are shown below.',
        stoppedOn: 3, byStack: true,
      },
      {
        what: 'a rule that never returns',
        source: 'int waiting(int left, int right)\n{\nwhile (left != right) {\n}\nreturn 0;\n}\n',
        numbers: [4, 4, 7], steps: 1,
        message: 'waiting did not return: it ran more than 1,000,000,000 steps, in the call waiting(4, 7), on line 3 of your_rule.cpp. The steps before it are shown below.',
        stoppedOn: 3,
      },
      {
        what: 'a rule that never returns, each turn a thousand steps long',
        source: `${tenTimes}int busy(int left, int right)\n{\nunsigned mixed = unsigned(left);\nwhile (mixed != 1) {\nTEN(TEN(TEN(mixed = mixed * 2654435761u + unsigned(right);)))\n}\nreturn 0;\n}\n`,
        numbers: [4, 4, 7], steps: 0,
        message: 'busy did not return: it ran more than 1,000,000,000 steps, in the call busy(4, 4), on line 6 of your_rule.cpp. No step ran before it.',
        stoppedOn: 6,
      },
      {
        // Its room from malloc, not a std::vector: <vector> is the heaviest
        // header a rule takes, not this test's subject, and with the machine
        // kept busy WebKitGTK took 14-24 s to compile it, once more than the
        // page's 30 s limit.
        what: 'a rule that never returns, each turn a fill of 32 MB',
        source: '#include <cstdlib>\n#include <cstring>\nint filling(int left, int right)\n{\nchar *room = static_cast<char *>(std::malloc(32 << 20));\n'
          + 'while (room[5] != right + 1000) {\nstd::memset(room, left, 32 << 20);\n}\nreturn 0;\n}\n',
        numbers: [4, 4, 7], steps: 0,
        message: 'filling did not return: it ran more than 1,000,000,000 steps, in the call filling(4, 4), on line 7 of your_rule.cpp. No step ran before it.',
        stoppedOn: 7,
      },
      {
        what: 'equal neighbours that the rule exchanges',
        source: 'int always_one(int, int)\n{\nreturn 1;\n}\n',
        numbers: [25, 25], final: [25, 25], words: 'Pass 1, position 0: always_one(25, 25) returned 1, so 25 and 25 are exchanged. That was the last call: the sort returns.',
      },
    ];
    for (const expected of mistakes) {
      test(`${expected.what}: said as the page must say it, then a good rule sorts`, async (context) => {
        await typeRule(page, expected.source);
        const shown = await compileAndSort(page, expected.numbers ?? [3, 1, 2]);
        const stepped = expected.steps !== undefined || expected.final;
        // Where the line of a stop is found only from the stack's code
        // offsets, an engine that names none cannot tell it.
        const unplaced = expected.byStack && !(await stackNamesOffsets(page));
        if (unplaced) {
          context.diagnostic(`${engine} names no code offset in a stack: the line of this stop is not told`);
          assert.equal(shown.message, expected.message.replace(/, on line \d+ of your_rule\.cpp/, ''));
        } else if (expected.message !== undefined) assert.equal(shown.message, expected.message);
        else assert.equal(shown.message, compiledSaid(expected.rule ?? expected.source.match(/int (\S+)\(/)[1], (expected.numbers ?? [3, 1, 2]).length));
        if (expected.stoppedOn && !unplaced) {
          assert.ok(shown.editorMarks.some(({ line, kind }) => line === expected.stoppedOn && kind === 'error'),
            `line ${expected.stoppedOn} is marked in the editor: ${JSON.stringify(shown.editorMarks)}`);
        }
        if (expected.said) assert.match(shown.diagnostics, expected.said);
        if (expected.marks) assert.deepEqual(shown.editorMarks, expected.marks.map(([line, kind]) => ({ line, kind })));
        if (expected.marked) assert.ok(shown.editorMarks.some(({ line, kind }) => line === expected.marked[0] && kind === expected.marked[1]), JSON.stringify(shown.editorMarks));
        if (!stepped) assert.equal(shown.recording, null);
        if (expected.steps !== undefined) {
          assert.equal(shown.recording.steps.length, expected.steps);
          // What it took to stop the call, from the click to the recording.
          console.log(`# ${engine}: ${expected.what}: the sort stopped after ${Math.round(shown.recording.timings.sort)} ms`);
          assert.ok(shown.recording.timings.sort < 5000, `the sort took ${shown.recording.timings.sort} ms`);
          const counter = await page.evaluate((where) => document.querySelector(`${where} .counter-step dd`)?.textContent ?? null, section);
          if (counter !== null) assert.match(counter, new RegExp(`of ${expected.steps}$`));
        }
        if (expected.final) {
          assert.deepEqual(shown.recording.final, expected.final);
          if (expected.rule) assert.equal(shown.recording.rule, expected.rule);
        }
        if (expected.words) {
          await page.click(`${section} .step-forward`);
          assert.equal(await page.evaluate((where) => document.querySelector(`${where} .step-words`).textContent, section), expected.words);
        }

        await typeRule(page, 'int by_size(int left, int right)\n{\nreturn left > right ? 1 : 0;\n}\n');
        const numbers = [5, -3, 0];
        const sorted = await compileAndSort(page, numbers);
        assert.equal(sorted.message, compiledSaid('by_size', numbers.length));
        assert.deepEqual(sorted.recording.final, [-3, 0, 5]);
        // The learner's file has one pane, which shows its latest text.
        const panes = await page.evaluate((where) => [...document.querySelectorAll(`${where} .source-file summary`)]
          .filter((summary) => summary.textContent === 'your_rule.cpp').length, section);
        assert.equal(panes, 1, `${panes} panes show your_rule.cpp`);
        await page.click(`${section} .step-forward`);
        const text = await page.waitFor((where) => document.querySelector(`${where} .source[data-file="your_rule.cpp"] .cm-content`)?.textContent, section);
        assert.match(text, /int by_size\(int left, int right\)/);
      });
    }

    test('a screenshot of a rule in the editor and its steps', async () => {
      await page.evaluate((where) => {
        const examples = document.querySelector(`${where} .your-rule-example`);
        examples.value = '0';
        examples.dispatchEvent(new Event('change'));
      }, section);
      const { recording } = await compileAndSort(page, [25, -7, 13, 25, -70, 4, -7, 0]);
      assert.equal(recording.rule, 'by_last_digit');
      await page.evaluate((where) => {
        const next = document.querySelector(`${where} .step-forward`);
        for (let time = 0; time < 9; time++) next.click();
        document.querySelector(where).scrollIntoView();
      }, section);
      // The cells settle where motion is allowed, and the code views measure their lines.
      await new Promise((resolve) => { setTimeout(resolve, 500); });
      const box = await page.evaluate((where) => {
        const rect = document.querySelector(where).getBoundingClientRect();
        return { x: rect.x + window.scrollX, y: rect.y + window.scrollY, width: rect.width, height: rect.height };
      }, section);
      // Chromium's is the one the README can show; each other engine's lies
      // beside it, named after the engine.
      const named = process.env.DEMOS_RULE_SCREENSHOT || path.resolve(testsDir, '..', '..', 'build', 'web', 'own_rule.png');
      const file = engine === 'chromium' ? named : named.replace(/(\.png)?$/, `-${engine}.png`);
      const margin = 16;
      await page.screenshot(file, { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin });
      assert.ok(fs.statSync(file).size > 0);
    });

    test('a Worker that failed as it started is let go: the next compile makes a new one, and is answered', async () => {
      const replaced = { '/own_rule_worker.js': Buffer.from('throw new Error(\'the Worker broke as it started\');\n') };
      const broken = await serve(siteDir, replaced);
      const brokenPage = await browser.newPage({ width: 1200, height: 1700 });
      try {
        await openEditor(brokenPage, broken.url);
        await typeRule(brokenPage, 'int by_size(int left, int right)\n{\nreturn left > right ? 1 : 0;\n}\n');
        const failed = await compileAndSort(brokenPage, [3, 1, 2]);
        assert.equal(failed.recording, null);
        assert.ok(failed.message && failed.message !== 'Compiling…', `the form says "${failed.message}"`);
        delete replaced['/own_rule_worker.js'];
        const sorted = await compileAndSort(brokenPage, [3, 1, 2]);
        assert.equal(sorted.message, compiledSaid('by_size', 3));
        assert.deepEqual(sorted.recording.final, [1, 2, 3]);
      } finally {
        await brokenPage.close();
        await broken.close();
      }
    });

    // A Worker whose compile never ends: it says that Clang began on the
    // learner's file, as the page's does, and then spins.
    const spinningWorker = 'self.addEventListener(\'message\', ({ data }) => {\n'
      + '  self.postMessage({ id: data.id, progress: { stage: \'rule\', step: \'your_rule.cpp\', done: 0, total: 3 } });\n'
      + '  for (;;) {}\n});\n';
    test('a compile that never ends: the learner stops it, or the compile\'s limit does on the step it is on, and the next compile is answered', async () => {
      const replaced = { '/own_rule_worker.js': Buffer.from(spinningWorker) };
      const spinning = await serve(siteDir, replaced);
      const spinningPage = await browser.newPage({ width: 1200, height: 1700 });
      // WebKit goes on with a Worker that it was told to stop, and the page says so.
      const goesOn = engine === 'webkit' ? ' This browser may go on with them in the background until they are done.' : '';
      const state = () => spinningPage.evaluate((where) => ({
        message: document.querySelector(`${where} .your-rule-message`).textContent,
        compileOpen: !document.querySelector(`${where} .your-rule-compile`).disabled,
        stopOpen: !document.querySelector(`${where} .your-rule-stop`).disabled,
      }), section);
      try {
        await openEditor(spinningPage, spinning.url);
        await spinningPage.click(`${section} .your-rule-compile`);
        await spinningPage.waitFor((where) => !document.querySelector(`${where} .your-rule-stop`).disabled, section);
        await spinningPage.waitFor((where) => document.querySelector(`${where} .your-rule-message`).textContent !== 'Compiling…', section);
        assert.deepEqual(await state(), { message: 'Compiling your_rule.cpp…', compileOpen: false, stopOpen: true });
        await spinningPage.click(`${section} .your-rule-stop`);
        await spinningPage.waitFor((where) => document.querySelector(`${where} .your-rule`).getAttribute('aria-busy') === 'false', section);
        assert.deepEqual(await state(), {
          message: `Stopped.${goesOn} The next "Compile and sort" starts the compiler afresh.`, compileOpen: true, stopOpen: false,
        });

        const started = Date.now();
        await spinningPage.click(`${section} .your-rule-compile`);
        await spinningPage.waitFor((where) => document.querySelector(`${where} .your-rule`).getAttribute('aria-busy') === 'false', section, 80000);
        const waited = Date.now() - started;
        assert.ok(waited >= 60000 && waited < 70000, `the compile was stopped after ${waited} ms`);
        assert.deepEqual(await state(), {
          message: `Clang took more than 60 s on your_rule.cpp, so the page stopped it.${goesOn} The next "Compile and sort" starts the compiler afresh.`,
          compileOpen: true, stopOpen: false,
        });

        delete replaced['/own_rule_worker.js'];
        const sorted = await compileAndSort(spinningPage, [3, 1, 2]);
        assert.equal(sorted.message, compiledSaid('by_last_digit', 3));
        assert.deepEqual(sorted.recording.final, [1, 2, 3]);
      } finally {
        await spinningPage.close();
        await spinning.close();
      }
    });

    test('no error was logged', () => {
      assert.deepEqual(page.errors, []);
    });
  });
}
