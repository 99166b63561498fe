// Compiles a rule that the learner wrote, with Clang and LLD built to
// WebAssembly (@yowasp/clang), into a WebAssembly module of its own that
// holds the rule, checked as C++ checks an order_rule, and the guard that
// stops it (rule_guard.cpp). No DOM and no global of the page: it runs in the
// learner's Worker, and under node in the tests.
import { cppName, definedFunctionSymbols } from './object_symbols.js';
import { learnerFile as sourceFile, learnerFileLimit as sourceLimit } from '../core/learner_rule_words.js';

// The file that hands the learner's function on: initialising an
// order_rule with it is what passing it to exchange_sort asks of its type,
// so that a function of another type gets Clang's own message about it.
const passingFile = 'passing_your_rule.cpp';
const passedName = 'rule_passed_to_exchange_sort';
const passingObject = 'passing_your_rule.o';
const guardFile = 'rule_guard.cpp';

// The checks the rule is compiled with: undefined behaviour stops it, each
// edge it takes is counted (rule_guard.cpp), and nothing is optimised away,
// so that what runs is what the learner wrote: an endless loop stays one.
// libc++'s transitive includes are left out: with them, <array> alone (and
// so exchange_sort.hpp) takes seconds to compile here.
const ruleFlags = ['-std=c++20', '-O0', '-Wall', '-Wextra',
  '-fsanitize=undefined', '-fsanitize-minimal-runtime',
  '-fsanitize-coverage=edge,trace-pc-guard,no-prune',
  '-D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES'];
// The module imports nothing and has a memory of its own: it can reach
// nothing but what the page hands it.
// Its constructors run once, when the page calls __wasm_call_ctors.
const linkFlags = ['-nostdlib', '-mexec-model=reactor', '-Wl,--no-entry', `-Wl,--export=${passedName}`,
  '-Wl,--export-table', '-Wl,--export=__stack_pointer', '-Wl,--export=__wasm_call_ctors'];

const decoder = new TextDecoder();

// Everything a tool writes to a stream, as text.
function collector() {
  let text = '';
  return {
    write(bytes) { if (bytes) text += decoder.decode(bytes, { stream: true }); },
    get text() { return text; },
  };
}

// The lines of the learner's file that Clang reported an error or warning on.
export function diagnosedLines(diagnostics) {
  const found = [];
  const pattern = new RegExp(`^(?:\\./)?${sourceFile.replace('.', '\\.')}:(\\d+):\\d+: (error|warning): (.*)$`, 'gm');
  for (const [, line, kind, message] of diagnostics.matchAll(pattern)) {
    found.push({ line: Number(line), kind, message });
  }
  return found;
}

// The function that source most plainly defines to be handed on: chosen,
// where the source names it, else the first defined with two parameters,
// found by the look of its first line; null where none is seen.
export function guessedRule(source, chosen) {
  const code = source.replace(/\/\/.*$/gm, '');
  if (chosen && new RegExp(`\\b${chosen.split('::').pop().replace(/[^\w]/g, '')}\\b`).test(code)) return chosen;
  const definition = /^[\w:<>*&\s]*?\b([A-Za-z_]\w*)\s*\(([^;{}()]*)\)\s*(?:noexcept\s*)?(?:\{|$)/gm;
  for (const [, name, parameters] of code.matchAll(definition)) {
    if (!['if', 'while', 'for', 'switch', 'return', 'sizeof'].includes(name) && parameters.split(',').length === 2) return name;
  }
  return null;
}

// The line that defines name in source: the first that names it before a
// parenthesis and does not end a declaration.
export function definitionLine(source, name) {
  const plain = name.split('::').pop().replace(/[^\w]/g, '');
  const pattern = new RegExp(`\\b${plain}\\s*\\(`);
  const lines = source.split('\n');
  const index = lines.findIndex((text) => pattern.test(text.replace(/\/\/.*$/, '')) && !/;\s*$/.test(text));
  return index < 0 ? 1 : index + 1;
}

// toolchain() resolves to { runClang, runLLVM }; files are the headers the
// learner's source may include ({ 'exchange_sort.hpp': text }), and
// guardSource is rule_guard.cpp.
export function createRuleCompiler({ toolchain, files, guardSource }) {
  const orderRule = /^using order_rule = .*;$/m.exec(files['exchange_sort.hpp'] || '');
  /** @type {Promise<{ tools: any, object: string[], passing: string[], link: string[], guardNames: Set<string> }> | null} */
  let ready = null;

  // Fetches and compiles the compiler once, and asks Clang's driver once
  // for the commands that it would run: each compile then runs only the
  // compiler and the linker themselves, as each run of a tool here starts
  // the whole of LLVM afresh.
  /** @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress] */
  function load(onProgress = () => {}) {
    const loading = ready ?? (async () => {
      const tools = await toolchain();
      await tools.runClang(null, {}, {
        fetchProgress: ({ doneLength, totalLength }) => onProgress({ stage: 'fetch', done: doneLength, total: totalLength }),
      });
      onProgress({ stage: 'compile', done: 0, total: 1 });
      // The driver looks for its input, which may be empty here.
      const commands = async (input, args) => {
        const said = collector();
        await tools.runLLVM(['clang++', '-###', ...args], { [input]: '' }, { stdout: said.write, stderr: said.write });
        const listed = said.text.split('\n').filter((line) => line.startsWith(' "')).map(unquoted)
          .map((command) => (command[0] === '' ? command.slice(1) : command));
        if (listed.length !== 1) throw new Error('Clang\'s driver gave commands that the page does not know');
        return listed[0];
      };
      const passing = await commands(passingFile, [...ruleFlags, '-c', passingFile, '-o', passingObject]);
      const link = await commands(passingObject, [passingObject, ...linkFlags, '-o', 'your_rule.wasm']);
      // The learner's file alone, and the guard alone, are compiled as the
      // other is.
      const renamed = (file, object) => passing.map((argument) => ({ [passingFile]: file, [passingObject]: object })[argument] ?? argument);
      const object = renamed(sourceFile, 'your_rule.o');
      const guard = await run(tools, 'guard', renamed(guardFile, 'rule_guard.o'), { [guardFile]: guardSource });
      if (!guard.outputs) throw new Error(`The page's ${guardFile} did not compile: ${guard.diagnostics}`);
      // The functions that the guard defines, which are not the learner's.
      const guardNames = new Set(definedFunctionSymbols(guard.outputs['rule_guard.o'])
        .flatMap((symbol) => cppName(symbol)?.name ?? []));
      return { tools, object, passing, link, guardNames };
    })();
    loading.catch(() => { ready = null; });
    ready = loading;
    return loading;
  }

  // How long each step took at the last compile, in milliseconds.
  let timings = {};

  async function run(tools, step, command, inputs) {
    const started = performance.now();
    const stderr = collector();
    try {
      return { outputs: await tools.runLLVM(command, inputs, { stderr: stderr.write }), diagnostics: stderr.text };
    } catch (failure) {
      // A tool that exits with a status of its own has said why, on stderr.
      if (typeof (/** @type {{ code?: unknown }} */ (failure)).code === 'number') return { outputs: null, diagnostics: stderr.text };
      throw failure;
    } finally {
      timings[step] = performance.now() - started;
    }
  }

  // The functions that an object defines, each with its line in source,
  // but for the guard's and those of names reserved to the compiler.
  /** @returns {{ name: string, parameters: number | null, line: number }[]} */
  function functionsIn(objectFile, source, guardNames) {
    return definedFunctionSymbols(objectFile).flatMap((symbol) => cppName(symbol) ?? [])
      .filter(({ name }) => !guardNames.has(name) && !name.startsWith('__'))
      .filter((each, index, all) => all.findIndex((other) => other.name === each.name) === index)
      .map((each) => ({ ...each, line: definitionLine(source, each.name) }));
  }

  // The learner's file compiled with the function named name handed on,
  // and the guard after it, as one file: the learner's own lines keep
  // their numbers, and Clang's words for them read as for the file alone.
  async function compileHandingOn(tools, passing, inputs, name) {
    const passingSource = [
      `#include "${sourceFile}"`,
      `#line 1 "${passingFile}"`,
      '#include <cstdint>',
      orderRule ? orderRule[0] : 'using order_rule = int (*)(std::int32_t left, std::int32_t right);',
      `extern "C" const order_rule ${passedName} = ${name};`,
      `#include "${guardFile}"`,
      '',
    ].join('\n');
    const made = await run(tools, 'compile', passing, { ...inputs, [passingFile]: passingSource, [guardFile]: guardSource });
    const diagnostics = made.diagnostics.replace(new RegExp(`^In file included from ${passingFile}:1:\n`, 'gm'), '')
      .replace(new RegExp(`^\\./${sourceFile.replace('.', '\\.')}:`, 'gm'), `${sourceFile}:`);
    return { object: made.outputs && made.outputs[passingObject], diagnostics };
  }

  // Compiles source and hands on the function named chosen, or, where the
  // source defines no such function, the first of two parameters it
  // defines. Resolves to { problem } when nothing was compiled, to
  // { diagnostics, errors } when Clang or LLD said no, and otherwise to
  // { diagnostics, warnings, functions, rule: { name, line }, wasm }.
  async function compile(source, chosen, onProgress) {
    if (!source.trim()) return { problem: 'There is no source to compile: write a function that compares two numbers.' };
    const size = new TextEncoder().encode(source).length;
    if (size > sourceLimit) {
      return { problem: `The source is ${size.toLocaleString('en')} bytes: at most ${sourceLimit.toLocaleString('en')} are compiled.` };
    }
    const loadStarted = performance.now();
    const { tools, object, passing, link, guardNames } = await load(onProgress);
    timings = { load: performance.now() - loadStarted };
    const inputs = { [sourceFile]: source, ...files };

    // Most often the function to hand on is the one chosen, or the one
    // that the source plainly defines: one compile then does. Otherwise
    // the learner's file is compiled alone first, to see what it defines.
    let name = guessedRule(source, chosen);
    /** @type {{ name: string, parameters: number | null, line: number }[] | null} */
    let functions = null;
    let handing = name && await compileHandingOn(tools, passing, inputs, name);
    const undeclared = handing && !handing.object && !diagnosedLines(handing.diagnostics).some((each) => each.kind === 'error')
      && /undeclared identifier/.test(handing.diagnostics);
    if (!handing || undeclared) {
      const alone = await run(tools, 'compile alone', object, inputs);
      if (!alone.outputs) return { diagnostics: alone.diagnostics, errors: diagnosedLines(alone.diagnostics), timings };
      const defined = functionsIn(alone.outputs['your_rule.o'], source, guardNames);
      if (!defined.length) {
        return { problem: 'The source defines no function to hand to exchange_sort.', diagnostics: alone.diagnostics, timings };
      }
      functions = defined;
      name = (defined.find((each) => each.name === chosen)
        || defined.find((each) => each.parameters === 2 || each.parameters === null) || defined[0]).name;
      handing = await compileHandingOn(tools, passing, inputs, name);
    }
    const diagnosed = diagnosedLines(handing.diagnostics);
    const line = definitionLine(source, name);
    if (!handing.object) {
      const errors = diagnosed.some((each) => each.kind === 'error') ? diagnosed
        : [{ line, kind: 'error', message: `${name} cannot be handed to exchange_sort` }];
      return { diagnostics: handing.diagnostics, errors, timings };
    }
    functions ??= functionsIn(handing.object, source, guardNames);
    const linked = await run(tools, 'link', link, { [passingObject]: handing.object });
    if (!linked.outputs) return { diagnostics: `${handing.diagnostics}${linked.diagnostics}`, errors: [], timings };
    return {
      diagnostics: handing.diagnostics,
      warnings: diagnosed,
      functions,
      rule: { name, line },
      wasm: linked.outputs['your_rule.wasm'],
      timings,
    };
  }

  return { load, compile };
}

// One command of the driver's -### listing, as its arguments.
function unquoted(line) {
  return Array.from(line.matchAll(/ "((?:[^"\\]|\\.)*)"/g), (match) => match[1].replace(/\\(.)/g, '$1'));
}
