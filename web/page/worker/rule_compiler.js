// Compiles a rule that the learner wrote, with Clang and LLD built to
// WebAssembly (@yowasp/clang), into a WebAssembly module of its own that
// holds the rule and the guard that names its undefined behaviour
// (rule_guard.cpp), with the C and C++ libraries that need no system, and
// a limit on its work put in after the link (step_meter.js). No DOM and no
// global of the page: it runs in the learner's Worker, and under node in
// the tests.
//
// The learner's file is a translation unit of its own: each error in it is
// Clang's, on its own line; its macros, pragmas and attributes end with it.
// It is compiled first to LLVM IR, which tells what it defines (each
// function with its C++ type and line, each global with its size) before
// any object is made of it.
import { learnerFile, learnerFileLimit } from '../core/learner_rule_words.js';
import { linkStep, meterStep } from '../core/compile_steps.js';
import { loadTools, renamedIn, runBackend, runTool, timed } from './clang_tools.js';
import { diagnosedLines, errorCountOf, learnersText, lineNaming, linkProblem, onLearnersDeclaration, systemUse } from './clang_words.js';
import { readModule } from './llvm_ir.js';
import { markReturns } from './return_lines.js';
import { cppName, definedFunctionSymbols } from './object_symbols.js';
import { meterRefusal, meterSteps } from './step_meter.js';
import { lineTable, withoutDebugSections } from './dwarf_lines.js';
import { firstSystemCall } from './system_calls.js';
import { withDigitGroups } from '../core/digit_groups.js';

/** The most bytes of data that a rule may keep. */
export const dataLimit = 1024 * 1024;
/** The most memory that a rule's module may grow to. */
export const memoryLimit = 64 * 1024 * 1024;

const names = {
  ir: 'your_rule.ll', object: 'your_rule.o', check: 'handing_your_rule_on.cpp', guardObject: 'rule_guard.o', module: 'your_rule.wasm',
};

// What the learner's file is compiled with: undefined behaviour stops it
// (rule_guard.cpp), and nothing is optimised away, so that what runs is
// what the learner wrote: an endless loop stays one. Debug information
// tells the types and lines of what it defines. libc++'s transitive
// includes are left out: with them, <array> alone (and so
// exchange_sort.hpp) takes seconds to compile here. Templates nest no
// deeper than Clang's own recursion fits in the engine's stack.
const learnerFlags = ['-std=c++20', '-O0', '-g', '-Wall', '-Wextra', '-fno-exceptions',
  '-fsanitize=undefined', '-ftemplate-depth=200',
  '-D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES'];
/** What the guard is compiled with, at build time (web/tools/compile_guard.js). */
export const guardFlags = ['-std=c++20', '-O1', '-fno-exceptions'];
// The module imports nothing that the page does not check for, has a memory
// of its own, and keeps its stack pointer reachable, so that the page can
// set it back after a call that trapped.
// Its DWARF is read for the lines where a call may stop, then left out.
const linkFlags = ['-mexec-model=reactor', '-Wl,--no-entry', '-Wl,--export=__stack_pointer',
  `-Wl,--max-memory=${memoryLimit}`];

/**
 * Fetches and compiles the compiler once, and asks the driver once for each
 * command that a compile runs.
 */
async function prepare(toolchain, guardObject, onProgress, countsFetch) {
  const { tools, commandsOf } = await loadTools(toolchain, onProgress, countsFetch);
  const [toIr] = await commandsOf([learnerFile], [...learnerFlags, '-S', '-emit-llvm', learnerFile, '-o', names.ir]);
  const [fromIr] = await commandsOf([names.ir], ['-O0', '-c', names.ir, '-o', names.object]);
  const link = (await commandsOf([names.object, names.guardObject], [names.object, names.guardObject, ...linkFlags, '-o', names.module])).at(-1);
  // The check of the type compiles the learner's file with one line after
  // it, no further than Clang's checks.
  const check = renamedIn(toIr, { [learnerFile]: names.check, '-emit-llvm': '-fsyntax-only' }).filter((argument, index, all) =>
    argument !== '-o' && all[index - 1] !== '-o');
  const guardNames = new Set(definedFunctionSymbols(guardObject).flatMap((symbol) => cppName(symbol)?.name ?? []));
  return { tools, commands: { toIr, fromIr, check, link }, guardObject, guardNames };
}

// The order_rule that exchange_sort takes, as C++ types name it.
const orderRuleType = ['int', 'int', 'int'];

// The functions that the learner's file defines, not the headers it includes.
const learnersOwn = (functions) => functions.filter((each) => each.file === learnerFile && each.line !== null);

// The functions of the learner's that another file can call, without
// those that share a name with the guard's or are the compiler's own.
function candidatesOf(functions, guardNames) {
  return learnersOwn(functions).filter((each) => each.external && !each.name.startsWith('__') && !guardNames.has(each.name))
    .map((each) => ({ ...each, parameters: each.type ? each.type.length - 1 : null }));
}

// Whether an order_rule can hold the function.
const holdable = (each) => Boolean(each.type && each.type.join() === orderRuleType.join());

// The function handed on: the one chosen, where the file defines it, else
// the last that an order_rule can hold (C++ defines helpers before what
// calls them), else the last of two parameters, else the last, whose type
// Clang then names.
function handedOn(candidates, chosen) {
  return candidates.find((each) => each.name === chosen)
    || candidates.findLast(holdable)
    || candidates.findLast((each) => each.parameters === 2)
    || candidates[candidates.length - 1];
}

/**
 * @param {{ toolchain: () => Promise<any>, files: { [header: string]: string }, guardObject: Uint8Array,
 *   toolchainCountsFetch?: boolean }} parts
 *   toolchain resolves to { runClang, runLLVM }; files are the headers the learner's source may
 *   include ({ 'exchange_sort.hpp': text }); guardObject is rule_guard.cpp compiled, as the build
 *   makes it; toolchainCountsFetch, false where the fetch the toolchain is given counts its bytes
 */
export function createRuleCompiler({ toolchain, files, guardObject, toolchainCountsFetch = true }) {
  const orderRule = /^using order_rule = .*;$/m.exec(files['exchange_sort.hpp'] || '');
  /** @type {ReturnType<typeof prepare> | null} */
  let ready = null;

  /** @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress] */
  function load(onProgress = () => {}) {
    const loading = ready ?? prepare(toolchain, guardObject, onProgress, toolchainCountsFetch);
    loading.catch(() => { ready = null; });
    ready = loading;
    return loading;
  }

  /**
   * Compiles source and hands on the function named chosen, or the one that
   * an order_rule can hold. Resolves to { problem } where nothing could be
   * compiled or run, with the diagnostics and errors where there were any,
   * and otherwise to { diagnostics, warnings, functions, rule, wasm,
   * initialisers, codeLines } (codeLines: stop_place.js's, for the lines
   * where a call stops).
   * @param {string} source
   * @param {string | null} chosen
   * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
   */
  async function compile(source, chosen, onProgress) {
    if (!source.trim()) return { problem: 'There is no source to compile: write a function that compares two numbers.' };
    const size = new TextEncoder().encode(source).length;
    if (size > learnerFileLimit) {
      return { problem: `The source is ${withDigitGroups(size)} bytes: at most ${withDigitGroups(learnerFileLimit)} are compiled.` };
    }
    const loadStarted = performance.now();
    const prepared = await load(onProgress);
    // How long each step took, in milliseconds.
    const timings = { load: performance.now() - loadStarted };
    // Each step is told as it begins: the page's limit on a compile says the one it stopped.
    const toldStep = (step, done) => onProgress?.({ stage: 'rule', step, done, total: 3 });
    toldStep(learnerFile, 0);
    return compileLoaded({ files, orderRule, timings, toldStep }, prepared, source, chosen);
  }

  return { load, compile };
}

// Clang's own words on the function that cannot be handed on: the
// learner's file compiled with one line after it, which initialises an
// order_rule with the function, as passing it to exchange_sort does;
// what Clang says of that line is set on the learner's declaration.
async function typeCheck({ orderRule, timings }, tools, commands, inputs, rule, source) {
  const checkSource = [
    `#include "${learnerFile}"`,
    '#include <cstdint>',
    orderRule ? orderRule[0] : 'using order_rule = int (*)(std::int32_t left, std::int32_t right);',
    `const order_rule handed_to_exchange_sort = ${rule.name};`,
    '',
  ].join('\n');
  const checked = await runTool(tools, 'check', commands.check, { ...inputs, [names.check]: checkSource }, timings);
  return onLearnersDeclaration(checked.diagnostics, names.check, source, rule);
}

async function compileLoaded(state, { tools, commands, guardObject, guardNames }, source, chosen) {
  const { files, timings } = state;
  const inputs = { [learnerFile]: source, ...files };
  const made = await runTool(tools, 'compile', commands.toIr, inputs, timings, names.ir);
  const diagnostics = learnersText(made.diagnostics, []);
  const diagnosed = diagnosedLines(diagnostics);
  if (!made.outputs) return { diagnostics, errors: diagnosed, errorCount: errorCountOf(diagnostics), timings };
  // The toolchain gives a file that holds only ASCII, as the IR does, as text.
  const ir = made.outputs[names.ir];
  const irText = typeof ir === 'string' ? ir : new TextDecoder().decode(ir);
  const { functions, globals, initialised } = timed(timings, 'read', () => readModule(irText));
  // The compiler's own constants (UBSan's notes, string literals) are
  // bounded by the source's own limit; the learner's globals are counted.
  const named = globals.filter((global) => global.line !== null);
  const data = named.reduce((sum, global) => sum + global.bytes, 0);
  if (data > dataLimit) return { ...dataProblem(named, data), diagnostics, timings };
  const candidates = candidatesOf(functions, guardNames);
  if (!candidates.length) return { problem: 'The source defines no function to hand to exchange_sort.', diagnostics, timings };
  const rule = handedOn(candidates, chosen);
  const shown = candidates.map((each) => ({ name: each.name, line: each.line, parameters: each.parameters, holdable: holdable(each) }));
  const handing = { name: rule.name, line: rule.line ?? 1, symbol: rule.symbol };
  if (!holdable(rule)) {
    const said = await typeCheck(state, tools, commands, inputs, handing, source);
    const errors = diagnosedLines(said).filter((each) => each.kind === 'error');
    return {
      diagnostics: `${diagnostics}${said}`,
      errors: errors.length ? errors : [{ line: handing.line, kind: 'error', message: `${rule.name} cannot be handed to exchange_sort` }],
      errorCount: Math.max(1, errorCountOf(said)),
      functions: shown,
      rule: handing,
      timings,
    };
  }
  // Each return of the rule tells its line as it runs.
  const marked = timed(timings, 'returns', () => markReturns(irText, rule.symbol));
  const object = await runBackend(tools, 'object', commands.fromIr, { [names.ir]: marked }, timings, names.object, [source, ...Object.values(files)]);
  if (!object.outputs) throw new Error(`Clang made no object of the rule's IR: ${object.diagnostics}`);
  state.toldStep(linkStep, 1);
  const linked = await linkRule(state, tools, commands, { object: object.outputs[names.object], guardObject, handing, source, guardNames });
  let metered;
  state.toldStep(meterStep, 2);
  try {
    const refused = linked.problem ?? systemProblem(linked.wasm, { source, handing, functions, initialised });
    if (refused || !linked.wasm) return { ...refused, diagnostics, warnings: diagnosed, functions: shown, rule: handing, timings };
    metered = timed(timings, 'meter', () => meterSteps(withoutDebugSections(linked.wasm)));
  } catch (error) {
    const meterRefused = meterRefusal(error, 'Your rule');
    if (!meterRefused) throw error;
    const line = meterRefused.name ? lineNaming(source, meterRefused.name, handing.line) : handing.line;
    return { problem: meterRefused.sentence, errors: [{ line, kind: 'error', message: meterRefused.sentence }], diagnostics, timings };
  }
  const initialisers = Object.fromEntries([...metered.initialisers].map(([index, name]) => [index, initialised.get(name) ?? null]));
  const table = lineTable(linked.wasm, (path) => (path.split('/').pop() === learnerFile ? learnerFile : null));
  const codeLines = { table, addresses: metered.addresses };
  return { diagnostics, warnings: diagnosed, functions: shown, rule: handing, wasm: metered.bytes, initialisers, codeLines, timings };
}

// Links the rule with the guard and the libraries, the function handed
// on exported by its symbol. Whatever wasm-ld says against it is said in
// a sentence of the learner's.
async function linkRule({ timings }, tools, commands, { object, guardObject, handing, source, guardNames }) {
  const command = [...commands.link.slice(0, -2), `--export=${handing.symbol}`, ...commands.link.slice(-2)];
  const linked = await runTool(tools, 'link', command, { [names.object]: object, [names.guardObject]: guardObject }, timings, names.module);
  const wasm = linked.outputs && linked.outputs[names.module];
  if (wasm && !/warning:/.test(linked.diagnostics)) return { wasm, problem: null };
  const said = linkProblem(linked.diagnostics, source, { line: handing.line, pageNames: guardNames });
  const problem = said
    ? { problem: said.message, errors: [{ line: said.line, kind: 'error', message: said.message }] }
    : { problem: `wasm-ld did not link the rule: ${linked.diagnostics.replaceAll(names.object, learnerFile).replaceAll(names.guardObject, 'the page\'s guard').trim()}`, errors: [] };
  return { wasm: null, problem };
}

// The sentence for a file whose data is over the limit, on the line of its
// largest global.
function dataProblem(globals, data) {
  const largest = globals.reduce((most, global) => (global.bytes > most.bytes ? global : most));
  const line = largest.line ?? 1;
  return {
    problem: `Your rule keeps ${withDigitGroups(data)} bytes of data, ${largest.name} alone ${withDigitGroups(largest.bytes)}: `
      + `a rule may keep at most ${withDigitGroups(dataLimit)}.`,
    errors: [{ line, kind: 'error', message: `${largest.name} is too large for a rule` }],
  };
}

// What the linked module needs that a rule cannot have, in one sentence on
// its line, or null where it needs nothing.
function systemProblem(wasm, { source, handing, functions, initialised }) {
  if (!wasm) return null;
  const learnerNames = learnersOwn(functions).map((each) => each.name);
  const needed = firstSystemCall(wasm, [...learnerNames, ...initialised.keys()]);
  if (!needed) return null;
  const caller = needed.caller && (initialised.has(needed.caller) ? `The global ${initialised.get(needed.caller)}'s initialiser` : needed.caller);
  const callerLine = functions.find((each) => each.name === needed.caller)?.line ?? handing.line;
  const line = needed.callee ? lineNaming(source, needed.callee, callerLine) : callerLine;
  const what = `${needed.callee || 'something'}, which ${systemUse(needed.needs)}`;
  const message = `${caller ?? 'Your rule'} calls ${what}: a rule runs where there is no console, file or clock, so it cannot use it.`;
  return { problem: message, errors: [{ line, kind: 'error', message: `${needed.callee || 'this'} needs the system` }] };
}
