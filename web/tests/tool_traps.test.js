// A tool of the compiler whose own code traps, under node: WebKitGTK was
// seen to trap inside Clang now and then ("Out of bounds memory access",
// "Unreachable code should not be executed") in a command that runs to its
// end when run again. The tools here are stand-ins that trap as often as
// they are told to, so that each path is taken on purpose.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule as load } from './built_site.js';

const { runBackend, runTool } = await load('worker/clang_tools.js');

// Tools whose runLLVM throws each of failures in turn, then writes "made"
// to its standard output; each command it was given is kept.
function toolsFailing(...failures) {
  const commands = [];
  return {
    commands,
    async runLLVM(command, inputs, { stdout, stderr }) {
      commands.push(command);
      const failure = failures.shift();
      stderr(new TextEncoder().encode(`said on run ${commands.length}\n`));
      if (failure) throw failure;
      stdout(new TextEncoder().encode('made'));
      return {};
    },
  };
}

const trap = (words) => new WebAssembly.RuntimeError(`${words} (evaluating 'run023Run()')`);
const exited = () => Object.assign(new Error('exited'), { code: 1 });
const command = ['clang', '-cc1', '-o', 'out.o', 'in.ll'];

test('a trap, then a run to the end: what the second run made and said, as if the first had not been', async () => {
  const tools = toolsFailing(trap('Out of bounds memory access'));
  const timings = {};
  const ran = await runTool(tools, 'link', command, {}, timings, 'out.o');
  assert.equal(new TextDecoder().decode(ran.outputs['out.o']), 'made');
  assert.equal(ran.diagnostics, 'said on run 2\n');
  assert.equal(tools.commands.length, 2);
  assert.equal(typeof timings.link, 'number');
});

test('two traps: words that name the step and give the engine\'s own, without the glue\'s function', async () => {
  const tools = toolsFailing(trap('Unreachable code should not be executed'), trap('Unreachable code should not be executed'));
  await assert.rejects(runTool(tools, 'compile sorting/exchange_sort.cpp', command, {}, {}), (error) => {
    assert.ok(!(error instanceof WebAssembly.RuntimeError));
    assert.equal(error.message, 'the compiler itself failed twice at its step "compile sorting/exchange_sort.cpp" '
      + '(the engine said: Unreachable code should not be executed). '
      + 'That is a fault of the compiler or of this browser, not of your code: run it again, or reload the page.');
    return true;
  });
});

test('a tool that exits with a status of its own, or fails other than by a trap, runs once', async () => {
  const exiting = toolsFailing(exited());
  assert.deepEqual(await runTool(exiting, 'check', command, {}, {}), { outputs: null, diagnostics: 'said on run 1\n' });
  assert.equal(exiting.commands.length, 1);
  const throwing = toolsFailing(new TypeError('not a trap'));
  await assert.rejects(runTool(throwing, 'check', command, {}, {}), TypeError);
  assert.equal(throwing.commands.length, 1);
});

test('the backend: a trap without the pass over irreducible flow goes straight to a run with it, which is itself run again once on a trap', async () => {
  const leftOut = '-wasm-disable-fix-irreducible-control-flow-pass';
  const once = toolsFailing(trap('Unreachable code should not be executed'));
  await runBackend(once, 'object', command, {}, {}, 'out.o', ['int main() {}']);
  assert.deepEqual(once.commands.map((each) => each.includes(leftOut)), [true, false]);
  const thrice = toolsFailing(trap('a'), trap('b'));
  const made = await runBackend(thrice, 'object', command, {}, {}, 'out.o', ['int main() {}']);
  assert.equal(new TextDecoder().decode(made.outputs['out.o']), 'made');
  assert.deepEqual(thrice.commands.map((each) => each.includes(leftOut)), [true, false, false]);
});
