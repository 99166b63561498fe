// What Clang and wasm-ld say of the learner's file, as the page shows it:
// each diagnostic of the learner's own file with its line, Clang's own count
// of errors, and in a learner's words what the linker says, naming nothing
// but what the learner wrote. Text in, text and data out.
import { learnerFile } from '../core/learner_rule_words.js';
import { cppName } from './object_symbols.js';

const fileName = learnerFile.replace('.', '\\.');

/**
 * @typedef {{ line: number, kind: 'error' | 'warning' | 'note', message: string }} Diagnosed
 */

/**
 * @typedef {{ file: string, line: number, kind: 'error' | 'warning' | 'note', message: string }} DiagnosedPlace
 */

/**
 * Each error (a fatal one too), warning and note that Clang gave on a line of
 * one of the files named, in the order given.
 * @param {string} diagnostics
 * @param {string[]} files as Clang was given them
 * @returns {DiagnosedPlace[]}
 */
export function diagnosedPlaces(diagnostics, files) {
  const named = files.map((file) => file.replace(/[^\w]/g, '\\$&')).join('|');
  const pattern = new RegExp(`^(?:\\./)?(${named}):(\\d+):\\d+: (fatal error|error|warning|note): (.*)$`, 'gm');
  return Array.from(diagnostics.matchAll(pattern), ([, file, line, kind, message]) => ({
    file,
    line: Number(line),
    kind: /** @type {DiagnosedPlace['kind']} */ (kind === 'fatal error' ? 'error' : kind),
    message,
  }));
}

/**
 * Each error (a fatal one too), warning and note that Clang gave on a line of
 * the learner's file, in the order given.
 * @param {string} diagnostics
 * @returns {Diagnosed[]}
 */
export function diagnosedLines(diagnostics) {
  return diagnosedPlaces(diagnostics, [learnerFile]).map(({ line, kind, message }) => ({ line, kind, message }));
}

/**
 * Clang's own count of the errors it found, as it ends its output.
 * @param {string} diagnostics
 */
export function errorCountOf(diagnostics) {
  const said = /^(\d+) errors? generated\.$/m.exec(diagnostics);
  if (said) return Number(said[1]);
  return (diagnostics.match(/: (?:fatal )?error: /g) || []).length;
}

/**
 * Clang's text as the learner reads it: their file by its own name, and no
 * line that names a file of the page's.
 * @param {string} diagnostics
 * @param {string[]} pageFiles the files that the page wrote
 */
export function learnersText(diagnostics, pageFiles) {
  const named = pageFiles.map((file) => file.replace('.', '\\.')).join('|');
  return diagnostics.replace(new RegExp(`^In file included from (?:${named}):\\d+:\\n`, 'gm'), '')
    .replace(new RegExp(`^\\./${fileName}:`, 'gm'), `${learnerFile}:`);
}

/**
 * The first line of source that names name (its last part, in C++), or
 * fallback where none does.
 * @param {string} source
 * @param {string} name
 * @param {number} fallback
 */
export function lineNaming(source, name, fallback) {
  const plain = (name.split('::').pop() ?? '').replace(/\(.*$/, '').replace(/[^\w<>=+*/%&|^!~-]/g, '');
  if (!plain) return fallback;
  const escaped = plain.replace(/[^\w]/g, '\\$&');
  const pattern = /^\w/.test(plain) ? new RegExp(`\\b${escaped}\\b`) : new RegExp(escaped);
  const index = source.split('\n').findIndex((text) => pattern.test(text.replace(/\/\/.*$/, '')));
  return index < 0 ? fallback : index + 1;
}

// A symbol as the learner would write its name.
function spokenName(symbol) {
  const read = cppName(symbol);
  return read ? read.name : symbol;
}

/**
 * What wasm-ld's errors and warnings mean for the learner's file: one
 * sentence and the line it is about, or null where it said nothing of
 * that kind. pageNames are the page's own functions' names.
 * @param {string} said wasm-ld's output
 * @param {string} source
 * @param {{ line: number, pageNames: Set<string> }} context line: the rule's own
 * @returns {{ message: string, line: number } | null}
 */
export function linkProblem(said, source, { line, pageNames }) {
  const undefinedSymbol = /undefined symbol: (.+)$/m.exec(said);
  if (undefinedSymbol) {
    const name = spokenName(undefinedSymbol[1].trim()).replace(/\(.*$/, '');
    return {
      message: `${name} is declared but defined nowhere: define it in ${learnerFile}, or use a function that the C and C++ libraries define.`,
      line: lineNaming(source, name, line),
    };
  }
  const duplicate = /duplicate symbol: (.+)$/m.exec(said);
  if (duplicate) {
    const name = spokenName(duplicate[1].trim()).replace(/\(.*$/, '');
    const whose = pageNames.has(name) ? 'a function of the page that is linked with your rule' : 'a library that is linked with your rule';
    return { message: `${name} is already defined by ${whose}: give yours another name.`, line: lineNaming(source, name, line) };
  }
  const mismatch = /function signature mismatch: (.+)$/m.exec(said);
  if (mismatch) {
    const name = spokenName(mismatch[1].trim()).replace(/\(.*$/, '');
    return {
      message: `${name} is declared with another type than the one it is defined with: a call of it could only trap.`,
      line: lineNaming(source, name, line),
    };
  }
  return null;
}

// What each thing that a whole program asks of its system is, in words.
const systemWords = {
  fd_write: 'writes to a console or a file',
  fd_read: 'reads from standard input or a file',
  fd_close: 'closes a file',
  fd_seek: 'moves about in a file',
  fd_fdstat_get: 'asks what a file or console is',
  path_open: 'opens a file',
  clock_time_get: 'reads the clock',
  random_get: 'asks the system for random numbers',
  proc_exit: 'ends the whole program',
  args_get: 'reads the command line',
  environ_get: 'reads the environment',
};

/**
 * What the system import that a library function needs does, in words.
 * @param {string} name the import's name (fd_write)
 */
export function systemUse(name) {
  return systemWords[name] ?? `asks the system for ${name}`;
}
