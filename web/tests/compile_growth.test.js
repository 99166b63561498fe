// Large code in the learner's Worker, under node: a rule whose loop body is
// 10,000 statements written by macros compiles, its compile
// growing with its source, not with the source's square (the compiler's
// file system once copied the whole IR at each write of a few bytes, and
// the backend's pass over irreducible control flow costs the square of a
// function's blocks, and each of Clang's writes of a byte or two crossed
// the toolchain's JS glue); and control flow that the pass must fix,
// written so that no text of the source says goto, still compiles and
// sorts right.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, test } from 'node:test';
import { siteDir } from './site_server.js';
import { builtPrograms, pageModule as load, webDir as web } from './built_site.js';
import { expectedSort, withoutReturnLines } from './documented_sort.js';
import { largeRule } from './compile_cost.js';

const repository = path.resolve(web, '..');
const toolchain = () => import(path.join(web, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js'));
let compiler;
let sorting;

before(async () => {
  const { createRuleCompiler } = await load('worker/rule_compiler.js');
  compiler = createRuleCompiler({
    toolchain,
    files: { 'exchange_sort.hpp': fs.readFileSync(path.join(repository, 'sorting', 'exchange_sort.hpp'), 'utf8') },
    guardObject: fs.readFileSync(path.join(siteDir, 'rule_guard.o')),
  });
  const { createRuleSorting } = await load('core/program_uses.js');
  const { instantiateRule } = await load('worker/learner_rule.js');
  sorting = createRuleSorting({ programs: await builtPrograms(), compiler, instantiateRule });
  await compiler.load();
});

async function sortsAsWritten(source, name, rule) {
  const values = [25, -7, 13, 4, 0];
  const started = performance.now();
  const { compiled, recording } = await sorting({ program: 'Chosen_Order', source, chosen: null, values }, () => {});
  const took = performance.now() - started;
  assert.equal(compiled.errors, undefined, compiled.diagnostics);
  assert.equal(compiled.problem, undefined, compiled.problem);
  const expected = expectedSort(values, name, rule);
  assert.deepEqual(withoutReturnLines(recording.steps), expected.steps);
  assert.deepEqual(recording.final, expected.final);
  return took;
}

// The time of a compile of the source, which must make a module.
async function compileTime(source) {
  const started = performance.now();
  const compiled = await compiler.compile(source, null);
  assert.ok(compiled.wasm, compiled.problem ?? compiled.diagnostics);
  return performance.now() - started;
}

test('a rule of 10,000 statements compiles in about ten times what one of 1,000 takes, not a hundred; one of 1,000 sorts as written', { timeout: 600000 }, async () => {
  // total adds left ^ turn for each statement, in each of two turns.
  await sortsAsWritten(largeRule(1000), 'large_rule', (left, right) => (1000 * (left + (left ^ 1)) > right ? 1 : 0));
  const thousand = await compileTime(largeRule(1000).replace('large_rule', 'large_rule_again'));
  const tenThousand = await compileTime(largeRule(10000));
  console.log(`# 1,000 statements: ${Math.round(thousand)} ms; 10,000: ${Math.round(tenThousand)} ms`);
  assert.ok(tenThousand < 25 * thousand, `10,000 statements took ${Math.round(tenThousand)} ms, 1,000 ${Math.round(thousand)} ms`);
});

test('control flow that enters a loop other than at its head compiles and sorts as written, its goto written by a macro or not', async () => {
  // Jumps into the loop's body from before it: a loop with two entries.
  const body = (jump) => `#define JUMP(label) ${jump} label\n`
    + 'int two_entries(int left, int right)\n{\n    int total = 0;\n    if (left > right) JUMP(second);\n'
    + 'first:\n    total += 1;\n    if (total < 5) JUMP(second);\n    return left > right;\n'
    + 'second:\n    total += 2;\n    if (total < 6) JUMP(first);\n    return left < right;\n}\n';
  const rule = (left, right) => {
    let total = 0;
    let at = left > right ? 'second' : 'first';
    for (;;) {
      if (at === 'first') {
        total += 1;
        if (total < 5) at = 'second';
        else return left > right ? 1 : 0;
      } else {
        total += 2;
        if (total < 6) at = 'first';
        else return left < right ? 1 : 0;
      }
    }
  };
  for (const jump of ['goto', 'go##to']) await sortsAsWritten(body(jump), 'two_entries', rule);
});

// Clang writes its IR as text a byte or two at a time, and as bitcode in one piece.
test('Clang\'s IR of 10,000 statements as text takes at most 6 times what the same IR as bitcode takes (2.5 times here; 25 through the glue)', { timeout: 600000 }, async () => {
  const { loadTools, runTool } = await load('worker/clang_tools.js');
  const { tools, commandsOf } = await loadTools(toolchain, () => {});
  const flags = ['-std=c++20', '-O0', '-g', '-fno-exceptions', '-fsanitize=undefined', 'your_rule.cpp'];
  const [asText] = await commandsOf(['your_rule.cpp'], [...flags, '-S', '-emit-llvm', '-o', 'your_rule.ll']);
  const [asBitcode] = await commandsOf(['your_rule.cpp'], [...flags, '-c', '-emit-llvm', '-o', 'your_rule.bc']);
  const timings = {};
  const made = async (step, command, output, count) => {
    const { outputs } = await runTool(tools, step, command, { 'your_rule.cpp': largeRule(count) }, timings, output);
    assert.ok(outputs?.[output]?.length, `${step}: nothing written`);
  };
  await made('warming', asText, 'your_rule.ll', 10);
  await made('text', asText, 'your_rule.ll', 10000);
  await made('bitcode', asBitcode, 'your_rule.bc', 10000);
  console.log(`# 10,000 statements to IR, as text: ${Math.round(timings.text)} ms; as bitcode: ${Math.round(timings.bitcode)} ms`);
  assert.ok(timings.text < 6 * timings.bitcode, `as text ${Math.round(timings.text)} ms, as bitcode ${Math.round(timings.bitcode)} ms`);
});

test('what Clang writes to its standard output reaches the page whole, and not through the glue, which flushes at each write', async () => {
  const { loadTools, runWithDirectOutput } = await load('worker/clang_tools.js');
  const { tools, commandsOf } = await loadTools(toolchain, () => {});
  const [toIr] = await commandsOf(['your_rule.cpp'], ['-std=c++20', '-O0', '-S', '-emit-llvm', 'your_rule.cpp', '-o', 'your_rule.ll']);
  const command = toIr.map((argument) => (argument === 'your_rule.ll' ? '-' : argument));
  const inputs = { 'your_rule.cpp': largeRule(10) };
  const gathered = async (run) => {
    const said = { pieces: [], flushes: 0 };
    const stdout = (bytes) => {
      if (bytes) said.pieces.push(Buffer.from(bytes));
      else said.flushes++;
    };
    await run(tools, command, inputs, { stdout, stderr: () => {} });
    return { text: Buffer.concat(said.pieces).toString('latin1'), flushes: said.flushes };
  };
  const throughGlue = await gathered((...args) => args[0].runLLVM(args[1], args[2], args[3]));
  const direct = await gathered(runWithDirectOutput);
  assert.match(throughGlue.text, /define .*large_rule/);
  assert.ok(throughGlue.flushes > 100, `the glue flushed ${throughGlue.flushes} times`);
  assert.equal(direct.text, throughGlue.text);
  assert.equal(direct.flushes, 0);
});
