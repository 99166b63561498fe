// Finds, in the sources that the web build compiles, the lines that the
// call views mark as a program runs, as the program catalogue seeks them:
// the call through the function pointer, the line of each function it can
// reach, and the exchange. Reading them from the sources at build time keeps
// the page right when a line moves.
//
//   node find_watched_lines.js SOURCE_DIR OUTPUT.json
import fs from 'node:fs';
import path from 'node:path';
import { programCatalogue } from '../page/core/program_catalogue.js';

// The body of the function defined as `name(` at the start of a line in
// file: its lines, each with its number, up to the closing brace in column 0.
function functionBody(sourceDir, file, name) {
  const lines = fs.readFileSync(path.join(sourceDir, file), 'utf8').split('\n');
  const header = new RegExp(`^\\S.*\\b${name.replace(/[^\w]/g, '\\$&')}\\(`);
  const start = lines.findIndex((line) => header.test(line) && !line.trimEnd().endsWith(';'));
  if (start < 0) throw new Error(`${file}: no definition of ${name}`);
  const end = lines.findIndex((line, index) => index > start && line.startsWith('}'));
  return lines.slice(start, end + 1).map((text, offset) => ({ text, line: start + offset + 1 }));
}

// The one line of the body of inFunction in file that holds each text.
function lineOf(sourceDir, { file, inFunction, holding }) {
  const found = functionBody(sourceDir, file, inFunction).filter(({ text }) => holding.every((part) => text.includes(part)));
  if (found.length !== 1) {
    throw new Error(`${file}: ${found.length} lines of ${inFunction} hold ${holding.join(' and ')}, not one`);
  }
  return { file, line: found[0].line };
}

// Each line sought, in the catalogue's shape, as the place found.
function placesOf(sourceDir, sought) {
  if (Array.isArray(sought.holding)) return lineOf(sourceDir, sought);
  return Object.fromEntries(Object.entries(sought).map(([key, value]) => [key, placesOf(sourceDir, value)]));
}

const [sourceDir, output] = process.argv.slice(2);
if (!sourceDir || !output) {
  console.error('usage: node find_watched_lines.js SOURCE_DIR OUTPUT.json');
  process.exit(2);
}
try {
  const lines = Object.fromEntries(Object.entries(programCatalogue)
    .map(([name, program]) => [name, placesOf(sourceDir, program.lines)]));
  fs.writeFileSync(output, `${JSON.stringify(lines, null, 2)}\n`);
} catch (error) {
  console.error(`find_watched_lines.js: ${error.message}`);
  process.exit(1);
}
