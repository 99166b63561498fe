// A rule whose loop body is 10,000 statements written by macros, typed
// into the page in every engine: it compiles, and its first call runs and
// sorts as written. At -O0 its one function held 40,007 locals, on which
// the engines' first compilers ran out of memory; the step meter merges
// them (local_merging.js).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { expectedSort, withoutReturnLines } from './documented_sort.js';
import { compileAndSort, compiledSaid, openEditor, typeRule } from './own_rule_helpers.js';
import { largeRule } from './compile_cost.js';

const statements = 10000;
// total adds left ^ turn for each statement, in each of two turns.
const rule = (left, right) => (statements * (left + (left ^ 1)) > right ? 1 : 0);
const numbers = [25, -7, 13, 4];

const { run: engines, skipped } = availableEngines();
for (const { name, reason } of skipped) {
  test(`a rule of ${statements.toLocaleString('en')} statements in ${name}`, { skip: reason });
}

for (const engine of engines) {
  describe(`a rule of ${statements.toLocaleString('en')} statements in ${engine}`, () => {
    let browser;
    let page;
    let server;

    before(async () => {
      server = await serve(siteDir);
      browser = await launch(engine);
      page = await browser.newPage({ width: 1200, height: 1700 });
      await openEditor(page, server.url);
    });

    after(async () => {
      await browser?.close();
      await server?.close();
    });

    test('compiles, and its calls run and sort as written', { timeout: 240000 }, async () => {
      await typeRule(page, largeRule(statements));
      const started = performance.now();
      const said = await compileAndSort(page, numbers, 200000);
      const steps = Object.entries(said.recording?.timings ?? {}).map(([step, ms]) => `${step} ${Math.round(ms)}`).join(', ');
      console.log(`# ${engine}: compiled and sorted in ${Math.round(performance.now() - started)} ms (${steps})`);
      assert.equal(said.message, compiledSaid('large_rule', numbers.length), said.diagnostics);
      const expected = expectedSort(numbers, 'large_rule', rule);
      assert.deepEqual(withoutReturnLines(said.recording.steps), expected.steps);
      assert.deepEqual(said.recording.final, expected.final);
    });
  });
}
