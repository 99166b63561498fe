// A file's preamble, as an editor's language server keeps one: exactly its
// leading block of #include lines, precompiled at build time by the same
// Clang with the same flags (web/tools/compile_versions.js), so that an
// edit below it compiles without reading the headers again. A compile uses
// it only where that keeps what Clang makes and says the same as without
// it: the block byte-identical to the one it was built from, nothing after
// it a preprocessor directive, and no quoted header it reaches changed.
// No DOM and no global of the page: it runs in the learner's Worker, and
// under node in the tests and the build.

/**
 * What the build wrote of the preambles (site/versions/preambles.json), by
 * each unit's path as sources.json lists it.
 * @typedef {{ codec: 'gzip' | 'zstd',
 *   files: { [path: string]: { stored: string, bytes: number, wire: number, digest: string } } }} PreambleManifest
 */

const stemOf = (path) => path.slice(path.lastIndexOf('/') + 1).replace(/\.[^.]+$/, '');

/** The header that a unit's preamble is compiled from: its leading block, as it is. */
export const preambleHeader = (path) => `${stemOf(path)}.preamble.hpp`;

/** A unit's precompiled preamble, as the compile is given it. */
export const preambleFile = (path) => `${stemOf(path)}.pch`;

// A line that may stand in the leading block: blank, a line comment, or an
// include. A line that ends in a backslash joins the next, and ends it.
const blankOrComment = /^[ \t]*(?:\/\/.*)?\r?$/;
const include = /^[ \t]*#[ \t]*include[ \t]*(?:<[^>\n]*>|"[^"\n]*")[ \t]*(?:\/\/.*)?\r?$/;

/**
 * The file's leading block of #include lines: its text from the start to
 * the end of the last include that only blank lines and line comments
 * stand before, with its new line; '' where it has none.
 * @param {string} text
 */
export function leadingBlock(text) {
  let end = 0;
  let at = 0;
  while (at < text.length) {
    const next = text.indexOf('\n', at);
    if (next < 0) break;
    const line = text.slice(at, next);
    if (line.endsWith('\\') || !(include.test(line) || blankOrComment.test(line))) break;
    at = next + 1;
    if (include.test(line)) end = at;
  }
  return text.slice(0, end);
}

// A directive's # (or %:) has only blanks or a comment before it on its
// line; a backslash at a line's end may join one to the line before. Any of
// these counts, even inside a comment or a string: the compile then goes
// without the preamble, as it would without this page.
const mayHoldDirective = (text) => /(?:^|\*\/)[ \t\f\v]*(?:#|%:)/m.test(text) || /\\\r?\n/.test(text);

const compiledName = (path) => path.slice(path.lastIndexOf('/') + 1);
const quotedIncludes = (text) => Array.from(text.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm), (match) => compiledName(match[1]));

/**
 * Whether the unit at path may be compiled with the preamble built from its
 * original: its leading block as the site has it, no directive after it,
 * and every quoted header that it reaches, at any depth, as the site has it.
 * @param {{ [path: string]: string }} files every file of the version
 * @param {{ [path: string]: string }} originals the same files as the site has them
 * @param {string} path
 */
export function preambleHolds(files, originals, path) {
  const text = files[path];
  const original = originals[path];
  if (text === undefined || original === undefined) return false;
  const block = leadingBlock(original);
  if (!block || !text.startsWith(block) || leadingBlock(text) !== block || mayHoldDirective(text.slice(block.length))) return false;
  const byName = new Map(Object.keys(files).map((each) => [compiledName(each), each]));
  const seen = new Set([path]);
  const pending = quotedIncludes(block);
  while (pending.length) {
    const header = byName.get(/** @type {string} */ (pending.pop()));
    if (header === undefined || seen.has(header)) continue;
    if (files[header] !== originals[header]) return false;
    seen.add(header);
    pending.push(...quotedIncludes(files[header]));
  }
  return true;
}

/**
 * What Clang said with the preamble, as it says it without: the include
 * chain of a header runs from the unit's own line, not through the
 * preamble's header, and a header beside the unit is named ./NAME, not
 * /NAME, as the preamble's header stands at the root.
 * @param {string} diagnostics
 * @param {string} path the unit's path
 * @param {string[]} names the compiled names of the version's files
 */
export function readAsWithout(diagnostics, path, names) {
  const unit = compiledName(path);
  const escape = (name) => name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const header = escape(preambleHeader(path));
  const chained = diagnostics.replace(
    new RegExp(`^In file included from ${escape(unit)}:\\d+:\\nIn file included from /${header}:(\\d+):$`, 'gm'),
    `In file included from ${unit}:$1:`);
  if (!names.length) return chained;
  const beside = new RegExp(`(^|In file included from )/(${names.map(escape).join('|')}):`, 'gm');
  return chained.replace(beside, '$1./$2:');
}
