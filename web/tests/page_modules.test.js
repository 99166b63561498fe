// The page's modules that draw nothing, under node: the steps, the player's
// moves, the bars, the menu's words and the standard streams of a run, as
// the views take them (program_uses.test.js runs the recorder on the built
// programs). Each expected
// value is worked out here from what the sort and the views are documented
// to do, never taken from the page.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pageModule as load } from './built_site.js';
import { sampleData, expectedSort } from './documented_sort.js';

describe('the steps that the player shows', () => {
  let steps;
  before(async () => { steps = await load('core/sort_steps.js'); });

  const recording = {
    rule: 'growing_rule', ruleSlot: 1, size: 3, initial: [3, -1, 2], handedBy: 'program',
    lines: { call: { file: 'sort.cpp', line: 40 }, rule: { file: 'sort.cpp', line: 8 }, exchange: { file: 'sort.cpp', line: 41 },
      pass: { file: 'main.cpp', line: 40 }, takes: { file: 'sort.cpp', line: 36 } },
  };
  before(() => {
    const { steps: expected } = expectedSort(recording.initial, 'growing_rule');
    recording.steps = expected;
  });

  test('from the calls and the rows the recorder saw, each step with its pass, position and counts', () => {
    const calls = [{ left: 3, right: -1, result: 1 }, { left: 3, right: 2, result: 1 }, { left: -1, right: 2, result: 0 },
      { left: 2, right: 3, result: 0 }];
    const rows = [[3, -1, 2], [-1, 3, 2], [-1, 2, 3], [-1, 2, 3], [-1, 2, 3]];
    assert.deepEqual(steps.sortSteps(calls, rows), recording.steps);
    // An array not seen after the last call: that step shows no row after it.
    const unseen = steps.sortSteps(calls, [...rows.slice(0, 4), null]);
    assert.equal(unseen[3].after, null);
    assert.equal(unseen[3].exchanged, false);
  });

  test('each step in words, counters and marked lines', () => {
    const cases = [
      [0, 'Before the sort: 3 -1 2. exchange_sort will call growing_rule 4 times.',
        { step: '0 of 4', pass: '–', position: '–', comparisons: '0 of 4', exchanges: '0' }, ['call', 'sort']],
      [1, 'Pass 1, position 0: growing_rule(3, -1) returned 1, so 3 and -1 are exchanged',
        { step: '1 of 4', pass: '1 of 2', position: '0', comparisons: '1 of 4', exchanges: '1' }, ['call', 'rule', 'exchange']],
      [3, 'Pass 2, position 0: growing_rule(-1, 2) returned 0, so -1 and 2 stay',
        { step: '3 of 4', pass: '2 of 2', position: '0', comparisons: '3 of 4', exchanges: '2' }, ['call', 'rule']],
      [4, 'Pass 2, position 1: growing_rule(2, 3) returned 0, so 2 and 3 stay. That was the last call: the sort returns.',
        { step: '4 of 4', pass: '2 of 2', position: '1', comparisons: '4 of 4', exchanges: '2' }, ['call', 'rule']],
    ];
    for (const [index, words, counters, marks] of cases) {
      const shown = steps.describeStep(recording, index);
      assert.equal(shown.words, words, `step ${index}`);
      assert.deepEqual(shown.counters, counters, `step ${index}`);
      assert.deepEqual(shown.marks.map((mark) => mark.kind), marks, `step ${index}`);
    }
    const exchange = steps.describeStep(recording, 1);
    assert.deepEqual(exchange.before, { caption: 'At the call: data[0] and data[1] compared', values: [3, -1, 2],
      marked: [0, 1], markKind: 'compared' });
    assert.deepEqual(exchange.after, { caption: 'After the exchange', values: [-1, 3, 2], marked: [0, 1], markKind: 'exchanged' });
    assert.deepEqual(exchange.marks.find((mark) => mark.kind === 'rule'),
      { place: recording.lines.rule, kind: 'rule', label: 'returned 1' });
    assert.deepEqual(exchange.marks.map(({ place }) => `${place.file}:${place.line}`), ['sort.cpp:40', 'sort.cpp:8', 'sort.cpp:41']);
    assert.equal(steps.describeStep(recording, 3).after.markKind, 'kept');
    // Before the first call: where the rule is handed on, and what the
    // pointer holds, in words; the page's own sort hands it on itself.
    const start = steps.describeStep(recording, 0);
    const text = (parts) => parts.map((part) => (typeof part === 'string' ? part : part.code)).join('');
    assert.equal(text(start.exchange), 'In the compiled program a function pointer is an index into its table of functions: '
      + 'rule holds 1, the entry that holds growing_rule, and each rule(data[j], data[j + 1]) in exchange_sort calls the function found there: 4 times, a step each.');
    assert.deepEqual(start.marks.map(({ place, label }) => [place.file, place.line, label]),
      [['main.cpp', 40, 'passes growing_rule'], ['sort.cpp', 36, 'rule holds 1']]);
    const bySite = steps.describeStep({ ...recording, handedBy: 'page', rule: 'by_tens', source: 'int by_tens(int, int);' }, 0);
    assert.match(text(bySite.exchange), /rule holds 1, the entry where the page put by_tens,/);
    assert.deepEqual(bySite.marks.map(({ place, label }) => [place.line, label]), [[8, 'handed to exchange_sort by the page'], [36, 'rule holds 1']]);
    // The line of the return that ran, where the recording knows it.
    const returned = steps.describeStep({ ...recording, steps: recording.steps.map((step) => ({ ...step, returnLine: 9 })) }, 1);
    assert.deepEqual(returned.marks.find((mark) => mark.kind === 'rule').place, { file: 'sort.cpp', line: 9 });
  });

  // A sort that the call of by_tens(-7, 13) stopped, after one call.
  test('a stopped sort says which call stopped it, its arguments in their order, and the one step before', async () => {
    const { stopSentence } = await load('core/learner_rule_words.js');
    const text = (parts) => parts.map((part) => (typeof part === 'string' ? part : part.code)).join('');
    const stopped = {
      ...recording,
      rule: 'by_tens',
      steps: recording.steps.slice(0, 1),
      final: null,
      stopped: { left: 3, right: 2, error: { kind: 'undefined', words: 'a signed subtraction overflowed' } },
    };
    assert.equal(steps.describeStep(stopped, 0).words,
      'Before the sort: 3 -1 2. exchange_sort called by_tens 2 times: the last call did not return.');
    assert.equal(steps.describeStep(stopped, 1).words,
      'Pass 1, position 0: by_tens(3, -1) returned 1, so 3 and -1 are exchanged. The next call, by_tens(3, 2), stopped the sort.');
    const sentences = [
      [{ kind: 'undefined', words: 'a signed subtraction overflowed' }, 'Undefined behaviour in by_tens(3, 2): a signed subtraction overflowed.'],
      [{ kind: 'steps', words: 'it ran more than 9 steps' }, 'by_tens did not return: it ran more than 9 steps, in the call by_tens(3, 2).'],
      [{ kind: 'trap', words: 'it reached __builtin_trap()' }, 'by_tens(3, 2) trapped: it reached __builtin_trap().'],
    ];
    for (const [error, sentence] of sentences) assert.equal(stopSentence('by_tens', { left: 3, right: 2, error }), sentence);
    // Where the compiled code knew the line, the sentence names it.
    const placed = [
      [{ kind: 'undefined', words: 'a signed subtraction overflowed' }, 'Undefined behaviour in by_tens(3, 2), on line 4 of your_rule.cpp: a signed subtraction overflowed.'],
      [{ kind: 'steps', words: 'it ran more than 9 steps' }, 'by_tens did not return: it ran more than 9 steps, in the call by_tens(3, 2), on line 4 of your_rule.cpp.'],
      [{ kind: 'trap', words: 'it reached __builtin_trap()' }, 'by_tens(3, 2) trapped, on line 4 of your_rule.cpp: it reached __builtin_trap().'],
    ];
    for (const [error, sentence] of placed) {
      assert.equal(stopSentence('by_tens', { left: 3, right: 2, error, place: { file: 'your_rule.cpp', line: 4 } }), sentence);
    }
    // The calls that went through the pointer, the one that did not return among them.
    assert.match(text(steps.describeStep(stopped, 0).exchange), /calls the function found there: 2 times, a step each but the last, which did not return\.$/);
    // Stopped at its first call: no step ran, and where it stopped is marked.
    const first = { ...stopped, steps: [], stopped: { ...stopped.stopped, place: { file: 'your_rule.cpp', line: 3 } } };
    const start = steps.describeStep(first, 0);
    assert.equal(start.words, 'Before the sort: 3 -1 2. exchange_sort called by_tens once, and that call did not return: no step ran.');
    assert.match(text(start.exchange), /calls the function found there: once, and that call did not return\.$/);
    assert.doesNotMatch(text(start.exchange), /0 times|a step each/);
    assert.deepEqual(start.marks.at(-1), { place: { file: 'your_rule.cpp', line: 3 }, kind: 'error', label: 'by_tens(3, 2) stopped here' });
    // Where the page could not tell the line, the mark claims no more than the function.
    const unplaced = steps.describeStep({ ...first, stopped: stopped.stopped }, 0);
    assert.equal(unplaced.marks.at(-1).label, 'by_tens(3, 2) stopped in this function');
    assert.equal(start.counters.step, '0 of 0');
  });

  test('the steps that begin a pass', () => {
    assert.deepEqual(steps.passStarts(recording.steps), [1, 3]);
    assert.deepEqual(steps.passStarts(expectedSort(sampleData, 'growing_rule').steps), [1, 10, 19, 28, 37, 46, 55, 64, 73]);
  });
});

describe('the player\'s moves and keys', () => {
  let state;
  before(async () => { state = await load('core/player_state.js'); });

  // Ten values: 81 steps, a pass of 9 starting at steps 1, 10, 19, ... 73.
  const starts = [1, 10, 19, 28, 37, 46, 55, 64, 73];
  const total = 81;

  test('each key makes its move', () => {
    assert.deepEqual(state.moveKeys, {
      ArrowRight: 'stepForward', ArrowLeft: 'stepBack', Home: 'toStart', End: 'toEnd',
      PageDown: 'nextPass', PageUp: 'previousPass',
    });
  });

  test('where each move leads', () => {
    const cases = [
      // [move, from, to]
      ['stepForward', 0, 1], ['stepForward', 81, 81], ['stepBack', 1, 0], ['stepBack', 0, 0],
      ['toStart', 40, 0], ['toEnd', 3, 81],
      ['nextPass', 0, 1], ['nextPass', 1, 10], ['nextPass', 9, 10], ['nextPass', 10, 19], ['nextPass', 73, 81],
      ['nextPass', 81, 81],
      ['previousPass', 12, 10], ['previousPass', 10, 1], ['previousPass', 1, 0], ['previousPass', 81, 73],
      ['previousPass', 0, 0],
    ];
    for (const [move, from, to] of cases) {
      assert.equal(state.moveTarget(move, from, total, starts), to, `${move} from ${from}`);
    }
  });

  test('which moves are closed', () => {
    const closed = (index) => Object.entries(state.closedMoves(index, total, starts))
      .filter(([, isClosed]) => isClosed).map(([move]) => move).sort();
    assert.deepEqual(closed(0), ['previousPass', 'stepBack', 'toStart']);
    assert.deepEqual(closed(40), []);
    assert.deepEqual(closed(73), ['nextPass']);
    assert.deepEqual(closed(81), ['nextPass', 'stepForward', 'toEnd']);
    // A recording of no step: nothing moves, and nothing plays.
    assert.deepEqual(Object.entries(state.closedMoves(0, 0, [])).filter(([, isClosed]) => isClosed).map(([move]) => move).sort(),
      ['nextPass', 'play', 'previousPass', 'stepBack', 'stepForward', 'toEnd', 'toStart']);
  });
});

describe('the bars of the cells', () => {
  test('a bar stands on zero: up for a positive value, down for a negative one', async () => {
    const { barPlacement, scaleOf } = await load('core/bar_placement.js');
    const scale = scaleOf([-5, 15, 0]);
    assert.deepEqual(scale, { low: -5, range: 20 });
    const cases = [
      // [value, bottom %, height %, negative]
      [15, 25, 75, false],
      [-5, 0, 25, true],
      [0, 25, 0, false],
      [5, 25, 25, false],
    ];
    for (const [value, bottom, height, negative] of cases) {
      assert.deepEqual(barPlacement(value, scale), { bottom, height, negative }, `${value}`);
    }
    // All positive: every bar stands on the bottom.
    assert.deepEqual(barPlacement(6, scaleOf([2, 6])), { bottom: 0, height: 100, negative: false });
    // All negative: every bar hangs from the top.
    assert.deepEqual(barPlacement(-2, scaleOf([-2, -8])), { bottom: 75, height: 25, negative: true });
  });
});

describe('what the menu\'s view says', () => {
  test('the sentence and the marks follow the latest call', async () => {
    const words = await load('core/menu_words.js');
    const lines = { call: { file: 'menu.cpp', line: 80 },
      actions: { menu_action_1: { file: 'menu.cpp', line: 20 }, menu_action_3: { file: 'menu.cpp', line: 30 } } };
    const calls = [{ read: 2, slot: 2, name: 'menu_action_3' }, { read: 0, slot: 0, name: 'menu_action_1' }];
    const text = (parts) => parts.map((part) => (typeof part === 'string' ? part : part.code)).join('');
    assert.equal(text(words.latestCallSentence({ calls: [], lines })), 'No call through the table yet.');
    assert.deepEqual(words.latestCallMarks({ calls: [], lines }), []);
    assert.equal(text(words.latestCallSentence({ calls: calls.slice(0, 1), lines })),
      'Read 2, so the loop calls menu_actions[2](2), which is menu_action_3.');
    assert.equal(text(words.latestCallSentence({ calls, lines })),
      'Read 0, so the loop calls menu_actions[0](0), which is menu_action_1.');
    assert.deepEqual(words.latestCallMarks({ calls, lines }), [
      { place: lines.call, kind: 'call', label: 'calls slot 0' },
      { place: lines.actions.menu_action_1, kind: 'rule', label: 'menu_action_1 ran' },
    ]);
    assert.deepEqual(calls.map(words.callWords),
      ['Read 2: menu_actions[2](2) calls menu_action_3', 'Read 0: menu_actions[0](0) calls menu_action_1']);
    assert.equal(words.callWords({ read: 1, slot: null, name: 'menu_action_2' }),
      'Read 1: the call through the table went to menu_action_2');
    // Once the loop has ended, that is the latest step, and no call is marked.
    const table = (count) => Array.from({ length: count }, (unused, slot) => ({ slot, name: `menu_action_${slot + 1}`, tableIndex: slot + 1 }));
    const ended = { calls, table: table(3), lines: { ...lines, loop: { file: 'menu.cpp', line: 79 } }, ended: 'outside' };
    assert.equal(text(words.latestCallSentence(ended)), 'Read a number outside 0 to 2: the loop ends, and no call goes through the table.');
    // The table's size and the number read come from the run, where the recorder found them.
    assert.equal(words.endWords({ ...ended, table: table(4) }), 'Read a number outside 0 to 3: the loop ends, and no call goes through the table');
    assert.equal(words.endWords({ ...ended, table: table(4), lastRead: -7 }), 'Read -7: the loop ends, and no call goes through the table');
    assert.equal(words.endWords({ ...ended, table: [] }), 'After the last number read, the loop ends, and no call goes through the table');
    assert.deepEqual([null, { table: [] }, { table: table(3) }, { table: table(4) }, { table: table(1) }].map((seen) => words.tableNote(seen).split('.')[0]),
      ['menu_actions is a table of function pointers', 'menu_actions is a table of function pointers', 'menu_actions holds three function pointers',
        'menu_actions holds four function pointers', 'menu_actions holds one function pointer']);
    assert.equal(text(words.latestCallSentence({ calls: [{ read: 1, slot: null, name: 'menu_action_2' }], lines })),
      'Read 1: the call through the table went to menu_action_2.');
    assert.deepEqual(words.latestCallMarks(ended), [{ place: { file: 'menu.cpp', line: 79 }, kind: 'call', label: 'the loop ends' }]);
    assert.equal(words.endWords({ ...ended, ended: 'no number' }), 'The read gave no number: the program ends, and no call goes through the table');
    assert.deepEqual(words.latestCallMarks({ ...ended, ended: 'no number' }), []);
    assert.equal(words.endWords({ calls, lines }), null);
  });
});

describe('the streams of a run in the page', () => {
  test('lines go to the reads in order, a read waits for the next, and end of input reads nothing', async () => {
    const { createRunStreams } = await load('core/run_streams.js');
    const written = [];
    const run = createRunStreams((text, fd) => written.push([fd, text]));
    const decode = (bytes) => new TextDecoder().decode(bytes);
    run.sendLine('1\n');
    run.sendLine('2\n');
    assert.equal(decode(run.standardStreams.read()), '1\n');
    assert.equal(decode(run.standardStreams.read()), '2\n');
    const waiting = run.standardStreams.read();
    assert.ok(waiting instanceof Promise);
    run.sendLine('3\n');
    assert.equal(decode(await waiting), '3\n');
    const atEnd = run.standardStreams.read();
    run.sendEndOfInput('4');
    assert.equal(decode(await atEnd), '4');
    assert.equal(run.standardStreams.read().length, 0);
    assert.equal(run.endOfInput, true);
    // A character split across two writes is written whole, once.
    const euro = new TextEncoder().encode('€\n');
    run.standardStreams.write(1, euro.subarray(0, 2));
    run.standardStreams.write(1, euro.subarray(2));
    run.standardStreams.write(2, new TextEncoder().encode('oops\n'));
    assert.equal(run.output, '€\n');
    assert.deepEqual(written, [[1, ''], [1, '€\n'], [2, 'oops\n']]);
    run.stop();
    run.standardStreams.write(1, new TextEncoder().encode('late'));
    assert.equal(run.output, '€\n');
    const never = await Promise.race([run.standardStreams.read(), new Promise((done) => { setTimeout(() => done('waits'), 20); })]);
    assert.equal(never, 'waits');
  });
});

test('whole numbers are written in groups of three digits, as toLocaleString(\'en\') writes them', async () => {
  const { withDigitGroups } = await load('core/digit_groups.js');
  for (const count of [0, 7, 999, 1000, 65536, 999999, 1234567, 2 ** 31, -1234, -100]) {
    assert.equal(withDigitGroups(count), count.toLocaleString('en'), String(count));
  }
});
