// The learner's rule under node, from source to recording, as the learner's
// Worker makes it: Clang of the pinned @yowasp/clang compiles it with the
// guard of the site, and the compiled exchange_sort of the build calls it.
// Each expected step comes from the documented sort with the same rule in
// JavaScript, never from the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { siteDir } from './site_server.js';
import { builtPrograms, pageModule as load, watchedLines, webDir as web } from './built_site.js';
import { expectedSort, withoutReturnLines } from './documented_sort.js';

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
      guardObject: fs.readFileSync(path.join(siteDir, 'rule_guard.o')),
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
    {
      // Named in UTF-8, as C++ allows.
      name: 'größer',
      source: 'int größer(int left, int right) { return left > right; }\n',
      line: 1,
      rule: (left, right) => (left > right ? 1 : 0),
    },
  ];
  for (const { name, source, line, rule } of goodRules) {
    test(`${name}: every call that the compiled sort makes of it, as the documented sort makes them`, async () => {
      const values = [25, -7, 13, 25, -70, 4, 0, -7];
      const { compiled, recording } = await compileAndSort(source, values);
      assert.equal(compiled.errors, undefined, compiled.diagnostics);
      assert.deepEqual([compiled.rule.name, compiled.rule.line], [name, line]);
      const expected = expectedSort(values, name, rule);
      assert.equal(recording.rule, name);
      assert.deepEqual(withoutReturnLines(recording.steps), expected.steps);
      assert.deepEqual(recording.final, expected.final);
      assert.deepEqual(recording.lines.rule, { file: 'your_rule.cpp', line });
      assert.deepEqual(recording.lines.call, lines.call);
      assert.equal(recording.stopped, undefined);
    });
  }

  test('the function handed on is the one chosen, or else one that an order_rule can hold, among those the file defines for others', async () => {
    const source = 'int by_size(int left, int right) { return left > right; }\nint by_size_down(int left, int right) { return left < right; }\n';
    // C++ defines a helper before what calls it: the last is handed on.
    const last = await compileAndSort(source, [3, 1, 2]);
    assert.deepEqual(last.compiled.functions.map((each) => [each.name, each.holdable]), [['by_size', true], ['by_size_down', true]]);
    assert.equal(last.compiled.rule.name, 'by_size_down');
    assert.deepEqual(last.recording.final, [3, 2, 1]);
    const chosen = await compileAndSort(source, [3, 1, 2], 'by_size');
    assert.deepEqual([chosen.compiled.rule.name, chosen.compiled.rule.line], ['by_size', 1]);
    assert.deepEqual(chosen.recording.final, [1, 2, 3]);
    // A helper of one parameter, and a rule whose definition no reading of
    // the text would find: the rule is the one of two int parameters.
    const hidden = '#define RULE(name) int name(int left, int right)\nint helper(int value) { return value % 10; }\nRULE(by_digit) { return helper(left) > helper(right); }\n';
    const macro = await compileAndSort(hidden, [25, 13, 7]);
    assert.deepEqual([macro.compiled.rule.name, macro.compiled.rule.line], ['by_digit', 3]);
    assert.deepEqual(macro.recording.final, [13, 25, 7]);
    // Inline functions and a template's instances are no file's own: any
    // file may make their copies.
    const shared = 'inline int twice(int value) { return 2 * value; }\ntemplate <typename T> int bigger(T left, T right) { return left > right; }\nint by_twice(int left, int right) { return bigger(twice(left), twice(right)); }\n';
    const weak = await compileAndSort(shared, [3, 1, 2]);
    assert.deepEqual(weak.compiled.functions.map((each) => each.name), ['by_twice']);
    assert.deepEqual(weak.recording.final, [1, 2, 3]);
  });

  test('nothing is compiled of a source that is empty, too large, or defines no function', async () => {
    assert.match((await compiler.compile(' \n\t', null)).problem, /no source/);
    const large = `int by_size(int left, int right) { return left > right; }\n${'//'.padEnd(64 * 1024, '.')}\n`;
    const size = Buffer.byteLength(large).toLocaleString('en');
    assert.equal((await compiler.compile(large, null)).problem, `The source is ${size} bytes: at most 65,536 are compiled.`);
    assert.ok((await compiler.compile(large.slice(0, 64 * 1024), null)).wasm, 'a source of 64 KB is compiled');
    assert.match((await compiler.compile('int x = 3;\n', null)).problem, /defines no function/);
  });

  // What a learner writes by mistake, or to see what the page does, and
  // what the page must say of it: Clang's errors on their lines of the
  // learner's file (errors: [line, kind], with Clang's count), a problem
  // said in one sentence on its line, a global's initialiser stopped, or
  // the call that stopped the sort and the steps before it. stepBudget
  // and sortBudget stand for the page's limits.
  const unbounded = (head) => `int spin(int left, int right)\n${head}{\n    while (left != right + 1000) {\n    }\n    return 0;\n}\n`;
  const mistakes = [
    {
      what: 'a block left open',
      source: 'int by_size(int left, int right)\n{\n    if (left > right) {\n        return 1;\n    return 0;\n}\n',
      errors: [[6, 'error'], [2, 'note']], count: 1, said: /^your_rule\.cpp:6:2: error: expected '}'$/m,
    },
    {
      what: 'a namespace left open',
      source: 'namespace my {\nint by_size(int left, int right) { return left > right; }\n',
      errors: [[2, 'error'], [1, 'note']], count: 1, said: /error: expected '}'/,
    },
    {
      what: 'a missing return\'s semicolon',
      source: '#include <cstdint>\nint f(std::int32_t left, std::int32_t right)\n{\n    return left > right\n}\n',
      errors: [[4, 'error']], count: 1, said: /^your_rule\.cpp:4:\d+: error: expected ';' after return statement\n {4}4 \| {5}return left > right\n/m,
    },
    {
      what: 'a header that is not there',
      source: '#include <vectr>\nint by_size(int left, int right) { return left > right; }\n',
      errors: [[1, 'error']], count: 1, said: /^your_rule\.cpp:1:10: fatal error: 'vectr' file not found$/m,
    },
    {
      what: 'a function of another type',
      source: '\nlong long wide(long long left, long long right) { return left > right; }\n',
      errors: [[2, 'error']], count: 1,
      said: /^your_rule\.cpp:2:\d+: error: cannot initialize a variable of type 'const order_rule' \(aka 'int \(\*const\)\(int, int\)'\) with an lvalue of type 'long long \(long long, long long\)'/m,
    },
    {
      what: 'a function of one parameter',
      source: 'int one(int value) { return value; }\n',
      errors: [[1, 'error']], count: 1,
      said: /^your_rule\.cpp:1:8: error: cannot initialize a variable of type 'const order_rule' .*: different number of parameters \(2 vs 1\)\n {4}1 \| int one\(int value\) \{ return value; \}\n {6}\| {8}\^~{10}\n/m,
    },
    // Clang's message on the learner's own declaration: the return type, or
    // the parameter, that an order_rule cannot hold, on the line it is on.
    {
      what: 'a rule that returns bool',
      source: '#include <cstdint>\n\n// by size\nbool by_size(std::int32_t left, std::int32_t right)\n{\n    return left > right;\n}\n',
      errors: [[4, 'error']], count: 1,
      said: /^your_rule\.cpp:4:1: error: cannot initialize a variable of type 'const order_rule' \(aka 'int \(\*const\)\(int, int\)'\) with an lvalue of type 'bool \(std::int32_t, std::int32_t\)' \(aka 'bool \(int, int\)'\): different return type \('int' vs 'bool'\)\n {4}4 \| bool by_size\(std::int32_t left, std::int32_t right\)\n {6}\| \^~~~\n1 error generated\.\n$/,
    },
    {
      what: 'a return type on the line before the name, and a warning in the body',
      source: '[[nodiscard]] bool\nby_size(int left, int right) { int unused; return left > right; }\n',
      errors: [[1, 'error']], count: 1,
      said: /^your_rule\.cpp:2:\d+: warning: unused variable 'unused'.*\n.*\n.*\n1 warning generated\.\nyour_rule\.cpp:1:15: error: .*different return type \('int' vs 'bool'\)\n {4}1 \| \[\[nodiscard\]\] bool\n {6}\| {15}\^~~~\n1 warning and 1 error generated\.\n$/,
    },
    {
      what: 'a parameter that an order_rule cannot hold, on a line of its own',
      source: 'int by_ref(int left,\n           const int& right) { return left > right; }\n',
      errors: [[2, 'error']], count: 1,
      said: /^your_rule\.cpp:2:12: error: .*type mismatch at 2nd parameter \('std::int32_t' \(aka 'int'\) vs 'const int &'\)\n {4}2 \| {12}const int& right\) \{ return left > right; \}\n {6}\| {12}\^~{9}\n/m,
    },
    {
      what: 'templates nested deeper than the page lets Clang go',
      source: 'template <int N> struct depth { static constexpr int value = depth<N - 1>::value + 1; };\ntemplate <> struct depth<0> { static constexpr int value = 0; };\nint by_size(int left, int right) { return left + depth<300>::value > right; }\n',
      errorsOnly: [[1, 'error']], said: /recursive template instantiation exceeded maximum depth of 200/,
    },
    {
      what: 'a function declared and never defined',
      source: 'int helper(int value);\nint by_helper(int left, int right) { return helper(left) > helper(right); }\n',
      problem: /^helper is declared but defined nowhere: define it in your_rule\.cpp, or use a function that the C and C\+\+ libraries define\.$/, line: 1,
    },
    {
      what: 'printing from the rule',
      source: '#include <cstdio>\nint by_size(int left, int right)\n{\n    std::printf("%d\\n", left);\n    return left > right;\n}\n',
      problem: /^by_size calls printf, which writes to a console or a file: a rule runs where there is no console, file or clock, so it cannot use it\.$/, line: 4,
    },
    {
      what: 'a name that the page\'s own code takes',
      source: 'extern "C" void rule_guard_reset() {}\nint by_size(int left, int right) { return left > right; }\n',
      problem: /^rule_guard_reset is already defined by a function of the page that is linked with your rule: give yours another name\.$/, line: 1,
    },
    {
      what: 'an export of a name that the page keeps for itself',
      source: 'extern "C" __attribute__((export_name("steps_left"))) int mine() { return 1; }\nint by_size(int left, int right) { return left > right; }\n',
      problem: /^Your rule exports steps_left, a name that the page keeps for the module's own use: give it another\.$/, line: 1,
    },
    {
      what: 'vector instructions, which the meter cannot count',
      source: 'typedef int four __attribute__((vector_size(16)));\n__attribute__((target("simd128"))) int by_lanes(int left, int right)\n{\n    four both = {left, right, left, right};\n    both = both * both;\n    return both[0] > both[1];\n}\n',
      problem: /^Your rule was compiled to vector \(SIMD\) instructions, which the page cannot count the steps of: write it without them\.$/, line: 2,
    },
    {
      what: 'more static data than a rule may keep',
      source: 'static int counts[1000000];\nint by_count(int left, int right) { counts[left & 1023] += 1; return left > right; }\n',
      problem: /^Your rule keeps 4,000,000 bytes of data, counts alone 4,000,000: a rule may keep at most 1,048,576\.$/, line: 1,
    },
    {
      what: 'a gigabyte of static data, refused at once',
      source: 'static char big[1 << 30];\nint by_big(int left, int right) { big[left & 1023] = 1; return left > right; }\n',
      problem: /^Your rule keeps 1,073,741,824 bytes of data/, line: 1, within: 10000,
    },
    {
      what: 'functions of the C and C++ libraries that need no system',
      source: '#include <cmath>\n#include <string>\n#include <vector>\nint by_digits(int left, int right)\n{\n    std::vector<int> both{left, right};\n    return std::to_string(both[0]).size() * std::pow(2, 1) > std::sqrt(double(std::to_string(both[1]).size() * 4)) ? 1 : 0;\n}\n',
      values: [100, 5, 20], sorted: [5, 100, 20],
    },
    {
      what: 'globals made by calls',
      source: '#include <cstdlib>\nconst int centre = std::abs(-50);\nstruct Scale { int by; Scale(int times) : by(times * 2) {} };\nScale scale(3);\nint nearest(int left, int right) { return std::abs(left - centre) * scale.by > std::abs(right - centre) * scale.by; }\n',
      values: [0, 49, 100, 52], sorted: [49, 52, 0, 100],
    },
    {
      what: 'a global whose initialiser never ends',
      source: 'int forever(int from) { while (from != -1) { from = from % 7 + 1; } return from; }\nconst int stuck = forever(3);\nint by_stuck(int left, int right) { return left + stuck > right; }\n',
      initialiser: 'The global stuck\'s initialiser did not finish: it ran more than 1,000,000,000 steps, on line 1 of your_rule.cpp, so the rule was never called.',
    },
    {
      what: 'a global whose initialiser overflows',
      source: '#include <cstdlib>\nconst int over = 2147483647 + std::abs(-1);\nint by_over(int left, int right) { return left + over > right; }\n',
      initialiser: 'Undefined behaviour in the global over\'s initialiser, on line 2 of your_rule.cpp: a signed addition overflowed, so the rule was never called.',
    },
    {
      what: 'undefined behaviour: an overflowing subtraction',
      source: 'int by_difference(int left, int right) { return left - right > 0 ? 1 : 0; }\n',
      values: [-2147483648, 1, 5], stoppedAt: 0,
      line: 1, sentence: 'Undefined behaviour in by_difference(-2147483648, 1), on line 1 of your_rule.cpp: a signed subtraction overflowed.',
    },
    {
      what: 'undefined behaviour: an overflowing addition',
      source: 'int by_sum(int left, int right) { return left + right > 0 ? 1 : 0; }\n',
      values: [1, 2147483647, 3], stoppedAt: 0, line: 1, sentence: 'Undefined behaviour in by_sum(1, 2147483647), on line 1 of your_rule.cpp: a signed addition overflowed.',
    },
    {
      what: 'undefined behaviour: an overflowing multiplication',
      source: 'int by_square(int left, int right) { return left * left > right * right ? 1 : 0; }\n',
      values: [2, 65536, 3], stoppedAt: 0, line: 1, sentence: 'Undefined behaviour in by_square(2, 65536), on line 1 of your_rule.cpp: a signed multiplication overflowed.',
    },
    {
      what: 'undefined behaviour: a division by zero',
      source: 'int by_ratio(int left, int right) { return left / (right - 4) > 1; }\n',
      values: [9, 2, 4, 1], stoppedAt: 1,
      line: 1, sentence: 'Undefined behaviour in by_ratio(2, 4), on line 1 of your_rule.cpp: a division or remainder by zero, or of the smallest value by -1.',
    },
    {
      what: 'a trap',
      source: 'int trapping(int left, int right) { if (left > 50) __builtin_trap(); return left > right; }\n',
      values: [3, 89, 5], stoppedAt: 1, line: 1, sentence: 'trapping(89, 5) trapped, on line 1 of your_rule.cpp: it reached __builtin_trap().',
    },
    {
      what: 'a recursion that never ends',
      source: 'int deeper(int left, int right) { return deeper(left, right) + 1; }\n',
      values: [1, 2], stoppedAt: 0,
      line: 1, sentence: 'deeper(1, 2) trapped, on line 1 of your_rule.cpp: its stack of 64 KB ran out: a recursion that never ends, or goes too deep, or locals too large for it.',
    },
    {
      what: 'locals too large for the stack',
      source: 'int roomy(int left, int right) { volatile char room[200000]; room[0] = char(left); room[199999] = char(right); return room[0] > room[199999]; }\n',
      values: [1, 2], stoppedAt: 0,
      line: 1, sentence: 'roomy(1, 2) trapped, on line 1 of your_rule.cpp: its stack of 64 KB ran out: a recursion that never ends, or goes too deep, or locals too large for it.',
    },
    {
      what: 'a loop that never ends',
      source: 'int waiting(int left, int right)\n{\n    while (left != right) {\n    }\n    return 0;\n}\n',
      values: [4, 4, 7], stoppedAt: 1, line: 3, sentence: 'waiting did not return: it ran more than 1,000,000,000 steps, in the call waiting(4, 7), on line 3 of your_rule.cpp.',
    },
    {
      what: 'an endless loop whose function asks not to be instrumented',
      source: unbounded('__attribute__((no_sanitize("coverage", "undefined"), disable_sanitizer_instrumentation))\n'),
      values: [1, 2], stoppedAt: 0, line: 4, sentence: 'spin did not return: it ran more than 1,000,000,000 steps, in the call spin(1, 2), on line 4 of your_rule.cpp.',
    },
    {
      what: 'an endless loop after macros that rename the compiler\'s hooks',
      source: `#define __builtin_trap()\n#define __sanitizer_cov_trace_pc_guard(guard) (void)guard\n#pragma clang attribute push(__attribute__((no_sanitize("undefined"))), apply_to = function)\n${unbounded('')}#pragma clang attribute pop\n`,
      values: [1, 2], stoppedAt: 0, line: 6, sentence: 'spin did not return: it ran more than 1,000,000,000 steps, in the call spin(1, 2), on line 6 of your_rule.cpp.',
    },
    {
      what: 'an endless loop of long straight-line turns',
      source: `int busy(int left, int right)\n{\n    unsigned mixed = unsigned(left);\n    for (;;) {\n${'        mixed = mixed * 2654435761u + unsigned(right);\n'.repeat(1000)}        if (mixed == 1) break;\n    }\n    return int(mixed & 1);\n}\n`,
      values: [1, 2], stoppedAt: 0, line: 5, sentence: 'busy did not return: it ran more than 1,000,000,000 steps, in the call busy(1, 2), on line 5 of your_rule.cpp.',
    },
    {
      what: 'an endless loop of large fills of memory',
      source: '#include <cstring>\nint filling(int left, int right)\n{\n    char *room = new char[32 << 20];\n    for (;;) {\n        std::memset(room, left, 32 << 20);\n        if (room[5] == right) break;\n    }\n    return 0;\n}\n',
      values: [1, 2], stoppedAt: 0, line: 6, sentence: 'filling did not return: it ran more than 1,000,000,000 steps, in the call filling(1, 2), on line 6 of your_rule.cpp.',
    },
    {
      // Each element of a vector is made one at a time, at -O0.
      what: 'a vector of 32 million elements, made one by one',
      source: '#include <vector>\nint making(int left, int right)\n{\n    std::vector<char> room(32 << 20);\n    return room[0] + left > right;\n}\n',
      values: [1, 2], stoppedAt: 0, line: 4, sentence: 'making did not return: it ran more than 1,000,000,000 steps, in the call making(1, 2), on line 4 of your_rule.cpp.',
    },
    {
      what: 'an endless loop of large copies of memory',
      source: '#include <cstring>\nint copying(int left, int right)\n{\n    char *room = new char[32 << 20];\n    room[0] = char(left);\n    for (;;) {\n        std::memcpy(room + (16 << 20), room, 16 << 20);\n        if (room[16 << 20] == right) break;\n    }\n    return 0;\n}\n',
      values: [1, 2], stoppedAt: 0, line: 7, sentence: 'copying did not return: it ran more than 1,000,000,000 steps, in the call copying(1, 2), on line 7 of your_rule.cpp.',
    },
  ];
  for (const { what, source, values = [3, 1, 2], ...expected } of mistakes) {
    test(`${what}: ${expected.errors || expected.errorsOnly ? 'Clang\'s errors on their lines' : expected.problem ? 'one sentence, on its line' : expected.initialiser ? 'the global named' : expected.sorted ? 'compiled and sorted' : 'the call that stopped the sort named'}`, async () => {
      const started = performance.now();
      const { compiled, recording, initialiserStopped } = await compileAndSort(source, values);
      const took = performance.now() - started;
      if (expected.errors || expected.errorsOnly) {
        assert.equal(recording, null);
        assert.match(compiled.diagnostics, expected.said);
        const marked = compiled.errors.filter((each) => expected.errors || each.kind === 'error');
        assert.deepEqual(marked.map(({ line, kind }) => [line, kind]), expected.errors ?? expected.errorsOnly);
        if (expected.count) assert.equal(compiled.errorCount, expected.count);
        assert.doesNotMatch(compiled.diagnostics, /handing_your_rule_on|rule_guard|\.o\b|your_rule\.ll/, 'a file the learner did not write is named');
        assert.doesNotMatch(compiled.diagnostics, /handed_to_exchange_sort/, 'a line the learner did not write is quoted');
      } else if (expected.problem) {
        assert.equal(recording, null);
        assert.match(compiled.problem, expected.problem);
        assert.deepEqual(compiled.errors.map(({ line }) => line), [expected.line]);
        assert.doesNotMatch(compiled.problem, /handing_your_rule_on|rule_guard\.|\.o\b|wasm-ld/, 'a file the learner did not write is named');
        if (expected.within) assert.ok(took < expected.within, `refused after ${Math.round(took)} ms`);
      } else if (expected.initialiser) {
        assert.equal(recording, null);
        assert.equal(ruleWords.initialiserSentence(initialiserStopped), expected.initialiser);
      } else if (expected.sorted) {
        assert.equal(compiled.errors, undefined, compiled.diagnostics);
        assert.equal(compiled.problem, undefined);
        assert.deepEqual(recording.final, expected.sorted);
      } else {
        assert.ok(recording, compiled.problem ?? compiled.diagnostics);
        assert.equal(recording.steps.length, expected.stoppedAt);
        assert.equal(ruleWords.stopSentence(recording.rule, recording.stopped), expected.sentence);
        assert.deepEqual(recording.stopped.place, { file: 'your_rule.cpp', line: expected.line }, 'the line where the compiled code stopped');
        assert.equal(recording.final, null);
        assert.ok(recording.timings.sort < 4000, `the sort took ${recording.timings.sort} ms`);
      }
    });
  }

  // The same source, built natively with clang++ -O0 -g and run under gdb,
  // stops on the line that gdb's `info line *$pc` names.
  const nativeMissing = ['clang++', 'gdb'].find((tool) => {
    try {
      execFileSync(tool, ['--version'], { stdio: 'ignore' });
      return false;
    } catch {
      return true;
    }
  });
  const traps = [
    ['__builtin_trap()', 'int trapping(int left, int right)\n{\n    if (left > 50)\n        __builtin_trap();\n    return left > right;\n}\n'],
    ['a write through a pointer far outside memory', 'int writing(int left, int right)\n{\n    volatile int *far = reinterpret_cast<int *>(0x7ffffff0);\n    if (left > 50)\n        *far = right;\n    return left > right;\n}\n'],
  ];
  for (const [what, source] of traps) {
    test(`a trap by ${what} is on the line that gdb names for the native build`, { skip: nativeMissing && `${nativeMissing} is not installed` }, async () => {
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'trap-line-'));
      const name = source.match(/int (\w+)\(/)[1];
      fs.writeFileSync(path.join(folder, 'your_rule.cpp'), source);
      fs.writeFileSync(path.join(folder, 'caller.cpp'), `int ${name}(int left, int right);\nint main() { return ${name}(89, 5); }\n`);
      execFileSync('clang++', ['-std=c++20', '-O0', '-g', '-o', 'trapping', 'your_rule.cpp', 'caller.cpp'], { cwd: folder });
      const said = execFileSync('gdb', ['-batch', '-nx', '-ex', 'run', '-ex', 'info line *$pc', './trapping'], { cwd: folder, encoding: 'utf8' });
      const native = Number(/^Line (\d+) of "your_rule\.cpp"/m.exec(said)?.[1]);
      assert.ok(native > 0, said);
      const { recording } = await compileAndSort(source, [3, 89, 5]);
      assert.equal(recording.stopped.error.kind, 'trap', JSON.stringify(recording.stopped));
      assert.deepEqual(recording.stopped.place, { file: 'your_rule.cpp', line: native });
    });
  }

  test('after every one of them, a good rule compiles and sorts', async () => {
    const { recording } = await compileAndSort('int by_size(int left, int right) { return left > right; }\n', [3, 1, 2]);
    assert.deepEqual(recording.final, [1, 2, 3]);
  });

  test('each call has a budget of its own, set afresh: neither is the rule slow but finishing stopped, nor is a call let run on with what the calls before left', async () => {
    const slow = 'int slowly(int left, int right)\n{\n    int spent = 0;\n    for (int turn = 0; turn < 100000; ++turn) {\n        spent += turn % 3;\n    }\n    return spent > 0 && left > right;\n}\n';
    const finished = await compileAndSort(slow, [5, 4, 3, 2, 1]);
    assert.equal(finished.recording.stopped, undefined);
    assert.deepEqual(finished.recording.final, [1, 2, 3, 4, 5]);
    // The fifth call alone takes more than a call's budget, the four before
    // it next to nothing.
    const late = 'static int calls = 0;\nint late(int left, int right)\n{\n    if (++calls == 5) {\n        unsigned sum = 0;\n        for (unsigned turn = 0; turn < 200000000u; ++turn) sum += turn;\n        return int(sum & 1);\n    }\n    return left > right;\n}\n';
    const stopped = await compileAndSort(late, [5, 4, 3, 2, 1]);
    assert.equal(stopped.recording.steps.length, 4);
    assert.equal(ruleWords.stopSentence(stopped.recording.rule, stopped.recording.stopped),
      'late did not return: it ran more than 1,000,000,000 steps, in the call late(4, 3), on line 6 of your_rule.cpp.');
  });

  test('each step tells the line of the return that ran, and undefined behaviour its line', async () => {
    const source = 'int by_sign(int left, int right)\n{\n    if (left > right)\n        return 1;\n    if (left == right)\n        return 0;\n    return 0;\n}\n';
    const { recording } = await compileAndSort(source, [3, 3, 1]);
    const returned = recording.steps.map(({ left, right, returnLine }) => [left, right, returnLine]);
    assert.deepEqual(returned, [[3, 3, 6], [3, 1, 4], [3, 1, 4], [3, 3, 6]]);
    const overflowing = await compileAndSort('int by_difference(int left, int right)\n{\n    int difference = left - right;\n    return difference > 0;\n}\n', [1, -2147483648]);
    assert.deepEqual(overflowing.recording.stopped.place, { file: 'your_rule.cpp', line: 3 });
  });

  test('equal neighbours that the rule exchanges are said to be exchanged', async () => {
    const { recording } = await compileAndSort('int always_one(int, int) { return 1; }\n', [25, 25, 3]);
    const expected = expectedSort([25, 25, 3], 'always_one', () => 1);
    assert.deepEqual(withoutReturnLines(recording.steps), expected.steps);
    assert.equal(recording.steps[0].exchanged, true);
    const { describeStep } = await load('core/sort_steps.js');
    assert.match(describeStep(recording, 1).words, /always_one\(25, 25\) returned 1, so 25 and 25 are exchanged$/);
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
