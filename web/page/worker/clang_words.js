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

// The parameters of the function whose name begins at column of line
// (from 0) in lines: each parameter's first character and its type's
// text, found by the brackets around it, across lines, and the list's
// opening parenthesis.
function parametersAt(lines, line, column) {
  const found = [];
  let depth = 0;
  /** @type {{ line: number, column: number, text: string } | null} */
  let current = null;
  /** @type {{ line: number, column: number } | null} */
  let opening = null;
  for (let at = line; at < lines.length; at++) {
    const text = lines[at];
    for (let index = at === line ? column : 0; index < text.length; index++) {
      const character = text[index];
      if (depth === 0) {
        if (character === '(') {
          opening = { line: at, column: index };
          depth = 1;
        }
        continue;
      }
      if ('(<[{'.includes(character)) depth++;
      if (')>]}'.includes(character)) depth--;
      if (depth === 0 || (depth === 1 && character === ',')) {
        if (current) found.push(current);
        current = null;
        if (depth === 0) return { opening, parameters: found };
        continue;
      }
      if (!current && /\S/.test(character)) current = { line: at, column: index, text: '' };
      if (current && current.line === at) current.text += character;
    }
  }
  return { opening, parameters: found };
}

// A parameter's type: its text without its name and default.
const typeOfParameter = (text) => text.replace(/\s*=.*$/, '').trim().replace(/(\S)\s*\b[A-Za-z_]\w*$/, '$1').trim();

// Where on the learner's declaration of name Clang's message is about: the
// return type where it differs, the parameter whose type differs, the
// parameter list where their number does, else the name; its line and
// column (from 1) and the length of what it names.
function placeOnDeclaration(source, { name, line }, message) {
  const lines = source.split('\n');
  const naming = new RegExp(`\\b${name}\\s*\\(`);
  let at = naming.test(lines[line - 1] ?? '') ? line - 1 : lines.findIndex((text) => naming.test(text));
  if (at < 0) return { line, column: 1, length: 1 };
  const nameColumn = /** @type {RegExpExecArray} */ (naming.exec(lines[at])).index;
  const named = { line: at + 1, column: nameColumn + 1, length: name.length };
  if (/different return type/.test(message)) {
    let before = lines[at].slice(0, nameColumn);
    if (!before.trim() && at > 0) {
      at -= 1;
      before = lines[at];
    }
    const specifiers = /^\s*(?:(?:static|inline|constexpr|consteval|extern(?:\s+"C")?|\[\[[^\]]*\]\])\s+)*/.exec(before)?.[0] ?? '';
    const type = before.slice(specifiers.length).trimEnd();
    return type ? { line: at + 1, column: specifiers.length + 1, length: type.length } : named;
  }
  const { opening, parameters } = parametersAt(lines, named.line - 1, nameColumn + name.length);
  const mismatch = /type mismatch at (\d+)(?:st|nd|rd|th) parameter/.exec(message);
  const parameter = mismatch && parameters[Number(mismatch[1]) - 1];
  if (parameter) return { line: parameter.line + 1, column: parameter.column + 1, length: Math.max(1, typeOfParameter(parameter.text).length) };
  if (/different number of parameters/.test(message) && opening) {
    const closing = lines[opening.line].indexOf(')', opening.column);
    return { line: opening.line + 1, column: opening.column + 1, length: closing < 0 ? 1 : closing - opening.column + 1 };
  }
  return named;
}

/**
 * Clang's words on the line that the page wrote to hand the learner's
 * function on (checkFile), set on the learner's own declaration of it:
 * each message kept as Clang wrote it, its place and quoted line those of
 * the learner's return type, parameter or name that the message is about.
 * What the same compile said again of the learner's file is left out, as
 * it was shown already; Clang's count of what it found is kept.
 * @param {string} checked Clang's output for the file with the check line
 * @param {string} checkFile the name that the check line was given
 * @param {string} source the learner's file
 * @param {{ name: string, line: number }} declaration the function and the line Clang's debug information gives it
 */
export function onLearnersDeclaration(checked, checkFile, source, declaration) {
  const header = /^(?:\.\/)?([^:\s]+):(\d+):(\d+): (fatal error|error|warning|note): (.*)$/;
  const sourceLines = source.split('\n');
  const out = [];
  let keeping = false;
  for (const text of checked.split('\n')) {
    const diagnosed = header.exec(text);
    if (diagnosed) {
      keeping = diagnosed[1] === checkFile;
      if (!keeping) continue;
      const [, , , , kind, message] = diagnosed;
      const place = placeOnDeclaration(source, declaration, message);
      out.push(`${learnerFile}:${place.line}:${place.column}: ${kind}: ${message}`,
        `${String(place.line).padStart(5)} | ${sourceLines[place.line - 1] ?? ''}`,
        `${' '.repeat(5)} | ${' '.repeat(place.column - 1)}^${'~'.repeat(place.length - 1)}`);
      continue;
    }
    if (/^\s*\d* \| /.test(text) || /^In file included from /.test(text)) continue;
    if (/ generated\.$/.test(text)) out.push(text);
    else if (keeping && text) out.push(text);
  }
  return out.length ? `${out.join('\n')}\n` : '';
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
