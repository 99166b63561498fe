// The last build of a learner's version, as the learner's Worker keeps it
// and the page's own sorts use it, under node: "Your own numbers" and the
// learner's rule sorted by the version's exchange_sort, in a fresh
// instance of the build, its lines read from the version's files. Each
// expected step is computed here from the edited algorithm.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { siteDir } from './site_server.js';
import { builtPrograms, pageModule as load, siteVersionParts } from './built_site.js';
import { earlyStoppingSteps } from './documented_sort.js';

const sources = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const originalsOf = (program) => Object.fromEntries(sources[program].map((file) => [file, fs.readFileSync(path.join(siteDir, 'source', file), 'utf8')]));
const sortFile = 'sorting/exchange_sort.cpp';

// The sort of the site's file made to stop after a pass with no exchange.
function earlyStoppingVersion() {
  const files = originalsOf('Chosen_Order');
  const text = files[sortFile];
  const sortAt = text.indexOf('void exchange_sort(');
  const edited = text.slice(sortAt)
    .replace('for (int pass = 1; pass < size; ++pass) {\n', 'for (int pass = 1; pass < size; ++pass) {\n        bool exchanged = false;\n')
    .replace('exchange_cells(&data[j], &data[j + 1]);\n', 'exchange_cells(&data[j], &data[j + 1]);\n                exchanged = true;\n')
    .replace(/(\n {12}\}\n {8}\}\n)/, '$1        if (!exchanged) {\n            return;\n        }\n');
  assert.notEqual(edited, text.slice(sortAt), 'the fixture changed the sort');
  return { ...files, [sortFile]: text.slice(0, sortAt) + edited };
}
const lineHolding = (text, part) => text.split('\n').findIndex((line) => line.includes(part)) + 1;
const stepsOf = (recording) => recording.steps.map(({ pass, position, left, right, result, exchanged }) => ({ pass, position, left, right, result, exchanged }));

// The learner's rule of the page's first example, as JavaScript.
const learnerRuleSource = '#include "exchange_sort.hpp"\n\nint my_growing(std::int32_t left, std::int32_t right)\n{\n    return right < left ? 1 : 0;\n}\n';

describe('the last build of a version, used by the page\'s own sorts', () => {
  let work;
  let ruleSorting;
  let compiles = 0;

  before(async () => {
    const { createVersionCompiler } = await load('worker/version_compiler.js');
    const { createVersionWork } = await load('worker/version_work.js');
    const { createRuleCompiler } = await load('worker/rule_compiler.js');
    const { instantiateRule } = await load('worker/learner_rule.js');
    const { createRuleSorting } = await load('core/program_uses.js');
    const parts = siteVersionParts();
    const compiler = createVersionCompiler(parts);
    const counted = { compile: (...args) => { compiles++; return compiler.compile(...args); } };
    work = createVersionWork({ compiler: counted, originalText: async (file) => fs.readFileSync(path.join(siteDir, 'source', file), 'utf8') });
    ruleSorting = createRuleSorting({
      programs: await builtPrograms(),
      compiler: createRuleCompiler({ toolchain: parts.toolchain, files: { 'exchange_sort.hpp': originalsOf('Chosen_Order')['sorting/exchange_sort.hpp'] }, guardObject: parts.guardObject }),
      instantiateRule,
      versionPrograms: (program, files) => work.programsOf(program, files),
    });
  });

  test('the version that stops early sorts own numbers 1 2 3 4, with each rule and the learner\'s: 3 calls, marked on the version\'s lines', async () => {
    const files = earlyStoppingVersion();
    const started = await work.compileAndStart({ program: 'Chosen_Order', files }, () => {});
    assert.ok(started.run, started.version.diagnostics);
    const compiled = compiles;
    // The call stands a line lower in the version than in the site's file.
    const callLine = lineHolding(files[sortFile], 'if (rule(data[j], data[j + 1]) != 0) {');
    assert.notEqual(callLine, lineHolding(originalsOf('Chosen_Order')[sortFile], 'if (rule(data[j], data[j + 1]) != 0) {'));
    for (const rule of ['growing_rule', 'decreasing_rule']) {
      const { recording } = await work.sortNumbers({ program: 'Chosen_Order', files, values: [1, 2, 3, 4], rule });
      assert.deepEqual(stepsOf(recording), earlyStoppingSteps([1, 2, 3, 4], rule), rule);
      assert.equal(recording.build, 'version');
      assert.equal(recording.lines.call.line, callLine);
    }
    const { recording } = await ruleSorting({ program: 'Chosen_Order', source: learnerRuleSource, chosen: null, values: [1, 2, 3, 4], versionFiles: files }, () => {});
    assert.equal(recording.rule, 'my_growing');
    assert.deepEqual(stepsOf(recording), earlyStoppingSteps([1, 2, 3, 4], 'growing_rule'));
    assert.equal(recording.steps.length, 3);
    assert.equal(recording.build, 'version');
    assert.equal(recording.lines.call.line, callLine);
    assert.equal(compiles, compiled, 'the build that ran is the one sorted with, not compiled again');
    const original = await ruleSorting({ program: 'Chosen_Order', source: learnerRuleSource, chosen: null, values: [1, 2, 3, 4] }, () => {});
    assert.equal(original.recording.steps.length, 9, 'without a version, the site\'s sort');
    assert.equal(original.recording.build, undefined);
  });

  test('files the Worker holds no build of are compiled again; files that do not link say what Clang said, and nothing is sorted', async () => {
    const files = earlyStoppingVersion();
    files[sortFile] = files[sortFile].replace('if (!exchanged) {', 'if (!exchanged) { return');
    const compiled = compiles;
    const answered = await work.sortNumbers({ program: 'Chosen_Order', files, values: [1, 2], rule: 'growing_rule' });
    assert.equal(compiles, compiled + 1);
    assert.equal(answered.recording, undefined);
    assert.ok(answered.version.errors.some((each) => each.file === sortFile && each.kind === 'error'));
  });

  // A sort that loops without a call, and one that calls its rule without end.
  const endless = [
    { name: 'a loop before the passes', from: 'order_rule rule)\n{\n', to: 'order_rule rule)\n{\n    while (size > 0) {\n    }\n' },
    { name: 'passes that never advance', from: 'for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < size - 1; ++j) {\n            if (rule(',
      to: 'for (int pass = 1; pass < size; pass += 0) {\n        for (int j = 0; j < size - 1; ++j) {\n            if (rule(' },
  ];
  for (const { name, from, to } of endless) {
    test(`a version's sort that never returns (${name}) is stopped by the page's budget for its sorts, and said so`, async () => {
      const { pageSortBudget } = await load('worker/version_builds.js');
      const files = originalsOf('Chosen_Order');
      assert.equal(files[sortFile].split(from).length, 2, 'the fixture\'s text is once in the file');
      files[sortFile] = files[sortFile].replace(from, to);
      const answered = await work.sortNumbers({ program: 'Chosen_Order', files, values: [2, 1], rule: 'growing_rule' });
      const stop = { kind: 'steps', words: `it ran more than ${pageSortBudget.toLocaleString('en')} steps` };
      assert.deepEqual(answered.stop, stop);
      const ruled = await ruleSorting({ program: 'Chosen_Order', source: learnerRuleSource, chosen: null, values: [2, 1], versionFiles: files }, () => {});
      assert.deepEqual(ruled.versionStop, stop, 'the learner\'s rule handed to it');
    });
  }
});
