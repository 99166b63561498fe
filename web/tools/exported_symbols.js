// Writes the symbols that a program's link exports, one a line, for emcc's
// -sEXPORTED_FUNCTIONS=@FILE: the symbols given, then the symbol of each
// function that the program catalogue says the page calls in PROGRAM. Those
// are read from the compiled objects, not made from the signature: nm lists
// the symbols that the objects define, and lists them again demangled, and
// the one whose demangled text is the catalogue's signature is the one.
//
//   node exported_symbols.js NM PROGRAM OUTPUT [--symbol=SYMBOL]... OBJECT...
//
// A signature that no object defines stops the build, naming it.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { exportedFunctions, programEntry } from '../page/core/program_catalogue.js';

/**
 * The symbols that the files define, each with its demangled text, as nm
 * lists them: the same files listed twice give the same lines in the same
 * order.
 * @param {string} nm
 * @param {string[]} files objects and archives
 * @returns {{ symbol: string, demangled: string }[]}
 */
function definedSymbols(nm, files) {
  const list = (...options) => {
    const run = spawnSync(nm, ['--defined-only', '--extern-only', '--format=just-symbols', ...options, ...files],
      { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
    if (run.error) throw new Error(`${nm} could not be run: ${run.error.message}`);
    if (run.status !== 0) throw new Error(`${nm} failed: ${run.stderr.trim()}`);
    return run.stdout.split('\n');
  };
  const symbols = list();
  const demangled = list('--demangle');
  if (symbols.length !== demangled.length) throw new Error(`${nm} listed the symbols and their demangled names apart`);
  return symbols.map((symbol, at) => ({ symbol, demangled: demangled[at] })).filter(({ symbol }) => symbol);
}

/**
 * The one symbol that signature has among the symbols, or an error that
 * names the signature.
 * @param {{ symbol: string, demangled: string }[]} symbols
 * @param {string} signature as C++ prints it: "exchange_sort(int*, int, int (*)(int, int))"
 */
function symbolOf(symbols, signature) {
  const found = [...new Set(symbols.filter(({ demangled }) => demangled === signature).map(({ symbol }) => symbol))];
  if (found.length === 0) throw new Error(`no compiled object defines ${signature}`);
  if (found.length > 1) throw new Error(`${signature} is defined as ${found.join(' and ')}`);
  return found[0];
}

const [nm, program, output, ...rest] = process.argv.slice(2);
const given = rest.filter((argument) => argument.startsWith('--symbol=')).map((argument) => argument.slice('--symbol='.length));
const files = rest.filter((argument) => !argument.startsWith('--symbol='));
if (!nm || !program || !output || files.length === 0) {
  console.error('usage: node exported_symbols.js NM PROGRAM OUTPUT [--symbol=SYMBOL]... OBJECT...');
  process.exit(2);
}
try {
  const symbols = definedSymbols(nm, files);
  // Emscripten names a C symbol with one more underscore before it.
  const exported = exportedFunctions(programEntry(program)).map((signature) => `_${symbolOf(symbols, signature)}`);
  fs.writeFileSync(output, `${[...given, ...exported].join('\n')}\n`);
} catch (error) {
  console.error(`exported_symbols.js: ${program}: ${error.message}`);
  process.exit(1);
}
