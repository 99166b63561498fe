// Finds, in a program's sources, the lines that the call views mark as it
// runs, as the program catalogue seeks them: the call through the function
// pointer, the line of each function it can reach, and the exchange. The
// build reads them from the site's sources (web/tools/find_watched_lines.js),
// the learner's Worker from the files of a learner's version, where a line
// the learner changed past finding is left out. No DOM: it runs in the
// build, in the Worker and under node.

/**
 * The index of the line of text where the function name is defined: where
 * `name(` follows the start of a line, which does not end as a declaration
 * does; -1 where none is.
 * @param {string[]} lines
 * @param {string} name
 */
export function definitionIndex(lines, name) {
  const header = new RegExp(`^\\S.*\\b${name.replace(/[^\w]/g, '\\$&')}\\(`);
  return lines.findIndex((line) => header.test(line) && !line.trimEnd().endsWith(';'));
}

// The body of the function defined as `name(` at the start of a line in
// text: its lines, each with its number, up to the closing brace in column 0.
function functionBody(text, name) {
  const lines = text.split('\n');
  const start = definitionIndex(lines, name);
  if (start < 0) return null;
  const end = lines.findIndex((line, index) => index > start && line.startsWith('}'));
  return lines.slice(start, end < 0 ? lines.length : end + 1).map((line, offset) => ({ text: line, line: start + offset + 1 }));
}

// The one line of the body of inFunction in file that holds each text, or
// the reason there is not one.
function lineOf(texts, { file, inFunction, holding }) {
  const text = texts[file];
  const body = text === undefined ? null : functionBody(text, inFunction);
  if (!body) return { problem: `${file}: no definition of ${inFunction}` };
  const found = body.filter((each) => holding.every((part) => each.text.includes(part)));
  if (found.length !== 1) return { problem: `${file}: ${found.length} lines of ${inFunction} hold ${holding.join(' and ')}, not one` };
  return { place: { file, line: found[0].line } };
}

/**
 * Each line sought, in the catalogue's shape, as the place found: where
 * one is not found, strict throws why, else the line is left out.
 * @param {{ [path: string]: string }} texts the program's files, by path
 * @param {any} sought a program's lines, as the catalogue seeks them
 * @param {boolean} [strict]
 * @returns {any}
 */
export function watchedLinesIn(texts, sought, strict = false) {
  if (Array.isArray(sought.holding)) {
    const { place, problem } = lineOf(texts, sought);
    if (problem && strict) throw new Error(problem);
    return place;
  }
  return Object.fromEntries(Object.entries(sought).flatMap(([key, value]) => {
    const found = watchedLinesIn(texts, value, strict);
    return found === undefined ? [] : [[key, found]];
  }));
}

/**
 * The files that a program's sought lines are in.
 * @param {any} sought
 * @returns {string[]}
 */
export function soughtFiles(sought) {
  if (Array.isArray(sought.holding)) return [sought.file];
  return [...new Set(Object.values(sought).flatMap(soughtFiles))];
}
