// The learner's rule under node, from source to recording, as the learner's
// Worker makes it: Clang of the pinned @yowasp/clang compiles it with the
// guard of the site, and the compiled exchange_sort of the build calls it.
// Each expected step comes from the documented sort with the same rule in
// JavaScript, never from the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { siteDir } from './site_server.js';
import { builtPrograms, pageModule as load, watchedLines, webDir as web } from './built_site.js';
import { expectedSort } from './documented_sort.js';

const repository = path.resolve(web, '..');

describe('the learner\'s rule, compiled by Clang and called by the compiled sort', () => {
  let compiler;
  let learnerRule;
  let ruleWords;
  let recorder;
  let catalogue;
  let programs;
  let sorting;
  let lines;

  before(async () => {
    const { createRuleCompiler } = await load('worker/rule_compiler.js');
    compiler = createRuleCompiler({
      toolchain: () => import(path.join(web, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js')),
      files: { 'exchange_sort.hpp': fs.readFileSync(path.join(repository, 'sorting', 'exchange_sort.hpp'), 'utf8') },
      guardSource: fs.readFileSync(path.join(siteDir, 'rule_guard.cpp'), 'utf8'),
    });
    learnerRule = await load('worker/learner_rule.js');
    ruleWords = await load('core/learner_rule_words.js');
    recorder = await load('core/call_recorder.js');
    catalogue = await load('core/program_catalogue.js');
    programs = await builtPrograms();
    const { createRuleSorting } = await load('core/program_uses.js');
    sorting = createRuleSorting({ programs, compiler, instantiateRule: learnerRule.instantiateRule });
    lines = watchedLines().Chosen_Order;
  });

  // Compiles source and, where it compiled, sorts values with it, as the
  // learner's Worker does.
  async function compileAndSort(source, values, chosen = null) {
    return sorting({ program: 'Chosen_Order', source, chosen, values }, () => {});
  }

  const goodRules = [
    {
      name: 'by_last_digit',
      source: '#include <cstdint>\n\n// the larger last digit goes right\nint by_last_digit(std::int32_t left, std::int32_t right)\n{\n    return left % 10 > right % 10 ? 1 : 0;\n}\n',
      line: 4,
      rule: (left, right) => (left % 10 > right % 10 ? 1 : 0),
    },
    {
      name: 'evens_first',
      source: '#include "exchange_sort.hpp"\n\nstatic bool odd(std::int32_t value) { return value % 2 != 0; }\n\nint evens_first(std::int32_t left, std::int32_t right)\n{\n    return odd(left) && !odd(right) ? 1 : 0;\n}\n',
      line: 5,
      rule: (left, right) => (left % 2 !== 0 && right % 2 === 0 ? 1 : 0),
    },
  ];
  for (const { name, source, line, rule } of goodRules) {
    test(`${name}: every call that the compiled sort makes of it, as the documented sort makes them`, async () => {
      const values = [25, -7, 13, 25, -70, 4, 0, -7];
      const { compiled, recording } = await compileAndSort(source, values);
      assert.equal(compiled.errors, undefined, compiled.diagnostics);
      assert.deepEqual(compiled.rule, { name, line });
      const expected = expectedSort(values, name, rule);
      assert.equal(recording.rule, name);
      assert.deepEqual(recording.steps, expected.steps);
      assert.deepEqual(recording.final, expected.final);
      assert.deepEqual(recording.lines.rule, { file: 'your_rule.cpp', line });
      assert.deepEqual(recording.lines.call, lines.call);
      assert.equal(recording.stopped, undefined);
    });
  }

  test('the function handed on is the one chosen, among those the source defines', async () => {
    const source = 'int by_size(int left, int right) { return left > right; }\nint by_size_down(int left, int right) { return left < right; }\n';
    const first = await compileAndSort(source, [3, 1, 2]);
    assert.deepEqual(first.compiled.functions.map((each) => each.name), ['by_size', 'by_size_down']);
    assert.equal(first.compiled.rule.name, 'by_size');
    assert.deepEqual(first.recording.final, [1, 2, 3]);
    const chosen = await compileAndSort(source, [3, 1, 2], 'by_size_down');
    assert.deepEqual(chosen.compiled.rule, { name: 'by_size_down', line: 2 });
    assert.deepEqual(chosen.recording.final, [3, 2, 1]);
  });

  test('Clang\'s errors, as it prints them, with their lines; a function of another type is named as no order_rule', async () => {
    const broken = await compileAndSort('#include <cstdint>\nint f(std::int32_t left, std::int32_t right)\n{\n    return left > right\n}\n', [1, 2]);
    assert.equal(broken.recording, null);
    assert.match(broken.compiled.diagnostics, /^your_rule\.cpp:4:\d+: error: expected ';' after return statement\n {4}4 \| {5}return left > right\n/m);
    assert.deepEqual(broken.compiled.errors.map(({ line, kind }) => [line, kind]), [[4, 'error']]);

    const wide = await compileAndSort('\nlong long wide(long long left, long long right) { return left > right; }\n', [1, 2]);
    assert.equal(wide.recording, null);
    assert.match(wide.compiled.diagnostics, /error: cannot initialize a variable of type 'const order_rule' \(aka 'int \(\*const\)\(int, int\)'\) with an lvalue of type 'long long \(long long, long long\)'/);
    assert.deepEqual(wide.compiled.errors.map(({ line }) => line), [2]);

    const tooFew = await compileAndSort('int one(int value) { return value; }\n', [1, 2]);
    assert.match(tooFew.compiled.diagnostics, /order_rule/);
  });

  test('nothing is compiled of a source that is empty, too large, or defines no function', async () => {
    assert.match((await compiler.compile(' \n\t', null)).problem, /no source/);
    const large = `int by_size(int left, int right) { return left > right; }\n${'//'.padEnd(64 * 1024, '.')}\n`;
    const size = Buffer.byteLength(large).toLocaleString('en');
    assert.equal((await compiler.compile(large, null)).problem, `The source is ${size} bytes: at most 65,536 are compiled.`);
    assert.ok((await compiler.compile(large.slice(0, 64 * 1024), null)).wasm, 'a source of 64 KB is compiled');
    assert.match((await compiler.compile('int x = 3;\n', null)).problem, /defines no function/);
  });

  // Each stops the sort at a call; the steps before it stay.
  const stoppingRules = [
    {
      what: 'undefined behaviour: an overflowing subtraction',
      source: 'int by_difference(int left, int right) { return left - right > 0 ? 1 : 0; }\n',
      values: [-2147483648, 1, 5],
      stoppedAt: 0,
      sentence: 'Undefined behaviour in by_difference(-2147483648, 1): a signed subtraction overflowed.',
    },
    {
      what: 'undefined behaviour: a division by zero',
      source: 'int by_ratio(int left, int right) { return left / (right - 4) > 1; }\n',
      values: [9, 2, 4, 1],
      stoppedAt: 1,
      sentence: 'Undefined behaviour in by_ratio(2, 4): a division or remainder by zero, or of the smallest value by -1.',
    },
    {
      what: 'a trap',
      source: 'int trapping(int left, int right) { if (left > 50) __builtin_trap(); return left > right; }\n',
      values: [3, 89, 5],
      stoppedAt: 1,
      sentence: 'trapping(89, 5) trapped: it reached __builtin_trap().',
    },
    {
      what: 'a recursion that never ends',
      source: 'int deeper(int left, int right) { return deeper(left, right) + 1; }\n',
      values: [1, 2],
      stoppedAt: 0,
      sentence: 'deeper(1, 2) trapped: its stack ran out, as in a recursion that never ends.',
    },
    {
      what: 'a loop that never ends',
      source: 'int waiting(int left, int right)\n{\n    while (left != right) {\n    }\n    return 0;\n}\n',
      values: [4, 4, 7],
      stoppedAt: 1,
      sentence: 'waiting did not return: it ran more than 1,000,000 steps, in the call waiting(4, 7).',
    },
  ];
  for (const { what, source, values, stoppedAt, sentence } of stoppingRules) {
    test(`${what}: the sort stops at the call, which is named, and the steps before it stay`, async () => {
      const { compiled, recording } = await compileAndSort(source, values);
      assert.ok(recording, compiled.diagnostics);
      const sortMs = recording.timings.sort;
      assert.equal(recording.steps.length, stoppedAt);
      assert.equal(ruleWords.stopSentence(recording.rule, recording.stopped), sentence);
      assert.equal(recording.final, null);
      assert.ok(sortMs < 2000, `the sort took ${sortMs} ms`);
    });
  }

  test('each call has a budget of its own: a rule slow but finishing is not stopped', async () => {
    const source = 'int slowly(int left, int right)\n{\n    int spent = 0;\n    for (int turn = 0; turn < 100000; ++turn) {\n        spent += turn % 3;\n    }\n    return spent > 0 && left > right;\n}\n';
    const { recording } = await compileAndSort(source, [5, 4, 3, 2, 1]);
    assert.equal(recording.stopped, undefined);
    assert.deepEqual(recording.final, [1, 2, 3, 4, 5]);
  });

  test('a function of another type is refused before it enters the table', async () => {
    const fresh = await programs.freshInstance('Chosen_Order');
    const other = new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array([
      0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7e, 3, 2, 1, 0, 7, 5, 1, 1, 0x66, 0, 0, 10, 6, 1, 4, 0, 0x42, 1, 0x0b,
    ]))).exports.f;
    assert.throws(() => recorder.recordSortWithRuleIn(catalogue.programEntry('Chosen_Order'), fresh, lines, [2, 1],
      { name: 'other', place: null, call: other, beforeCall() {}, stopWords: () => null }), WebAssembly.LinkError);
  });
});

describe('the C++ names of an object\'s functions', () => {
  test('symbols, as the Itanium C++ ABI mangles them, read back', async () => {
    const { cppName } = await load('worker/object_symbols.js');
    const cases = [
      ['_Z13by_last_digitii', { name: 'by_last_digit', parameters: 2 }],
      ['_ZN2my6helperEi', { name: 'my::helper', parameters: 1 }],
      ['_Z4widexx', { name: 'wide', parameters: 2 }],
      ['_Z3sumPKii', { name: 'sum', parameters: 2 }],
      ['_Z4nonev', { name: 'none', parameters: 0 }],
      ['_Z5pairsSt4pairIiiE', { name: 'pairs', parameters: null }],
      ['plain', { name: 'plain', parameters: null }],
      ['_ZplRK1aS1_', null],
    ];
    for (const [symbol, expected] of cases) assert.deepEqual(cppName(symbol), expected, symbol);
  });
});
