// What the page does with a program, under node, through the core's own use
// cases (web/page/core/program_uses.js) on the programs of the build: a
// watched run, the learner's numbers sorted, the learner's rule compiled
// and sorted (with a stand-in compiler: own_rule_compiler.test.js runs
// Clang). Each expected value is worked out here from what the sort and the
// recorder are documented to do, never taken from the page.
import assert from 'node:assert/strict';
import { before, describe, mock, test } from 'node:test';
import { builtPrograms, pageModule, watchedLines } from './built_site.js';
import { expectedSort, ownNumberCases, sampleData } from './documented_sort.js';

let uses;
let runStreams;
let nameSection;
before(async () => {
  uses = await pageModule('core/program_uses.js');
  ({ createRunStreams: runStreams } = await pageModule('core/run_streams.js'));
  nameSection = await pageModule('core/name_section.js');
});

// Runs the program on what is typed in one go, as the console runs it, and
// resolves to its output, outcome and the recordings heard as it ran.
async function watchedRun(name, typed, programs = null) {
  let output = '';
  const streams = runStreams((text) => { output += text; });
  if (typed !== null) streams.sendLine(typed);
  streams.sendEndOfInput('');
  const heard = [];
  const outcome = await uses.watchedRun(programs ?? await builtPrograms(), name, streams,
    { onRecording: (recording) => heard.push(recording) });
  return { output, outcome, heard };
}

// The name that the program's name section gives the function that a fresh
// instance holds at slot of its table: what a pointer of that value calls.
async function functionAtSlot(name, slot) {
  const { instance, compiled } = await (await builtPrograms()).freshInstance(name);
  const table = Object.values(instance.exports).find((value) => value instanceof WebAssembly.Table);
  const [section] = WebAssembly.Module.customSections(compiled, 'name');
  const names = new Map(nameSection.functionNames(new Uint8Array(section)));
  return names.get(Number(table.get(slot).name));
}

describe('a watched run', () => {
  for (const [answer, ruleName] of [['1', 'growing_rule'], ['2', 'decreasing_rule']]) {
    test(`Chosen_Order answered ${answer}: every call of ${ruleName} that the compiled sort made, through the slot it was handed`, async () => {
      const { outcome } = await watchedRun('Chosen_Order', `${answer}\n`);
      assert.equal(outcome.exitStatus, 0);
      const { recording } = outcome;
      const expected = expectedSort(sampleData, ruleName);
      assert.equal(recording.rule, ruleName);
      assert.deepEqual(recording.initial, sampleData);
      assert.deepEqual(recording.steps, expected.steps);
      assert.deepEqual(recording.final, expected.final);
      assert.equal(await functionAtSlot('Chosen_Order', recording.ruleSlot), `${ruleName}(int, int)`);
    });
  }

  test('a run of Chosen_Order that reads no number ends with status 1 and records no sort', async () => {
    for (const typed of ['x\n', null]) {
      const { outcome } = await watchedRun('Chosen_Order', typed);
      assert.deepEqual(outcome, { exitStatus: 1, recording: null }, JSON.stringify(typed));
    }
  });

  test('Action_Table_Menu answered 2 0 1 3: each call through its table, heard as it is made', async () => {
    const { outcome, heard } = await watchedRun('Action_Table_Menu', '2 0 1 3\n');
    assert.equal(outcome.exitStatus, 0);
    const calls = [{ read: 2, slot: 2, name: 'menu_action_3' }, { read: 0, slot: 0, name: 'menu_action_1' },
      { read: 1, slot: 1, name: 'menu_action_2' }];
    assert.deepEqual(outcome.recording.calls, calls);
    assert.deepEqual(heard.map((change) => change.calls), calls.map((call, index) => calls.slice(0, index + 1)));
    assert.deepEqual(outcome.recording.table.map(({ slot, name }) => [slot, name]),
      [[0, 'menu_action_1'], [1, 'menu_action_2'], [2, 'menu_action_3']]);
    for (const { slot, name, tableIndex } of outcome.recording.table) {
      assert.match(await functionAtSlot('Action_Table_Menu', tableIndex), new RegExp(`${name}\\(int\\)$`), `slot ${slot}`);
    }
  });

  test('Fixed_Order: the rows it printed before and after its sort', async () => {
    const { outcome } = await watchedRun('Fixed_Order', null);
    assert.equal(outcome.exitStatus, 0);
    assert.deepEqual([outcome.recording.initial, outcome.recording.final], [sampleData, [...sampleData].sort((a, b) => a - b)]);
  });

  // A run that did not end by exit is not one: its caller must hear why.
  test('a program that cannot be loaded, or that crashes, rejects with what stopped it', async () => {
    const missing = await builtPrograms({ replaced: { 'Action_Table_Menu.wasm': null } });
    await assert.rejects(watchedRun('Action_Table_Menu', '3\n', missing), /Action_Table_Menu\.wasm could not be loaded \(404\)/);
    const broken = await builtPrograms({ replaced: { 'Fixed_Order.wasm': Buffer.from('not WebAssembly') } });
    await assert.rejects(watchedRun('Fixed_Order', null, broken), WebAssembly.CompileError);
    // A read whose answer is a crash of the page's own streams.
    const streams = runStreams(() => {});
    streams.standardStreams.read = () => { throw new WebAssembly.RuntimeError('the streams crashed'); };
    await assert.rejects(uses.watchedRun(await builtPrograms(), 'Chosen_Order', streams), /the streams crashed/);
  });
});

describe('the learner\'s numbers, sorted by the compiled sort in a fresh instance', () => {
  test('each case, as the documented sort sorts it, through the slot of the rule chosen', async () => {
    const programs = await builtPrograms();
    const lines = watchedLines().Chosen_Order;
    for (const { values, rule } of ownNumberCases) {
      const recording = await uses.sortNumbers(programs, 'Chosen_Order', values, rule);
      const expected = expectedSort(values, rule);
      assert.deepEqual(recording.steps, expected.steps, `${values.join(' ')} by ${rule}`);
      assert.deepEqual(recording.final, expected.final, `${values.join(' ')} by ${rule}`);
      assert.deepEqual(recording.lines.rule, lines.rules[rule]);
      assert.equal(await functionAtSlot('Chosen_Order', recording.ruleSlot), `${rule}(int, int)`);
    }
    await assert.rejects(uses.sortNumbers(programs, 'Chosen_Order', [1, 2], 'my_rule'), /Chosen_Order has no rule named my_rule/);
  });
});

describe('the learner\'s rule, compiled and sorted', () => {
  // A module of one rule, greater(left, right): left > right.
  const greaterRule = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,
    0x03, 0x02, 0x01, 0x00,
    0x07, 0x0b, 0x01, 0x07, ...new TextEncoder().encode('greater'), 0x00, 0x00,
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x4a, 0x0b,
  ]);
  // A compiler that counts its compiles, and makes that rule of any source.
  function countingCompiler() {
    return {
      compiles: [],
      async compile(source, chosen) {
        this.compiles.push([source, chosen]);
        return { diagnostics: '', warnings: [], functions: [], rule: { name: chosen ?? 'greater', line: 1 }, wasm: greaterRule, timings: {} };
      },
    };
  }
  const stand = (module, rule, source) => {
    const { exports } = new WebAssembly.Instance(module, {});
    return { name: rule.name, place: null, source, call: exports.greater, beforeCall() {}, stopWords: () => null };
  };

  test('the last compile is kept only for the same source with the same function chosen', async () => {
    const compiler = countingCompiler();
    const sorting = uses.createRuleSorting({ programs: await builtPrograms(), compiler, instantiateRule: stand });
    const request = (source, chosen) => ({ program: 'Chosen_Order', source, chosen, values: [3, 1, 2] });
    const first = await sorting(request('int greater(int, int);', null), () => {});
    await sorting(request('int greater(int, int);', null), () => {});
    await sorting(request('int greater(int, int);', 'other'), () => {});
    await sorting(request('int greater(int, int); ', 'other'), () => {});
    assert.deepEqual(compiler.compiles.map(([, chosen]) => chosen), [null, 'other', 'other']);
    assert.deepEqual(first.recording.final, [1, 2, 3]);
    assert.equal(first.recording.source, 'int greater(int, int);');
    assert.equal(typeof first.recording.timings.sort, 'number');
    assert.equal(first.compiled.wasm, undefined, 'the module\'s bytes stay in the Worker');
  });
});

describe('the compiler\'s progress, passed on a few times a second', () => {
  test('a report held back is passed on once the interval is up, so the last before a pause arrives', async (context) => {
    context.mock.timers.enable({ apis: ['setTimeout'] });
    let now = 0;
    mock.method(performance, 'now', () => now);
    const { throttledProgress } = await pageModule('core/progress_reports.js');
    const sent = [];
    const progress = throttledProgress((report) => sent.push(`${report.stage} ${report.done}`), 100);
    const report = (done, stage = 'fetch') => progress.report({ stage, done, total: 1000 });
    report(0);
    now = 10; report(300);
    now = 20; report(600);
    assert.deepEqual(sent, ['fetch 0'], 'reports within the interval wait');
    // The download pauses here: nothing more comes, and the held report goes out.
    now = 100; context.mock.timers.tick(100);
    assert.deepEqual(sent, ['fetch 0', 'fetch 600']);
    now = 150; report(700);
    now = 160; report(1000);
    now = 170; report(0, 'compile');
    assert.deepEqual(sent, ['fetch 0', 'fetch 600', 'fetch 1000', 'compile 0'], 'the end of a stage, and a new one, go at once');
    now = 180; report(1, 'compile');
    progress.stop();
    now = 400; context.mock.timers.tick(300);
    assert.deepEqual(sent.at(-1), 'compile 0', 'once stopped, nothing held is sent');
    mock.restoreAll();
  });
});
