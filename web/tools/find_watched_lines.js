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
import { soughtFiles, watchedLinesIn } from '../page/core/watched_lines.js';

const [sourceDir, output] = process.argv.slice(2);
if (!sourceDir || !output) {
  console.error('usage: node find_watched_lines.js SOURCE_DIR OUTPUT.json');
  process.exit(2);
}
try {
  const files = new Set(Object.values(programCatalogue).flatMap((program) => soughtFiles(program.lines)));
  const texts = Object.fromEntries([...files].map((file) => [file, fs.readFileSync(path.join(sourceDir, file), 'utf8')]));
  const lines = Object.fromEntries(Object.entries(programCatalogue)
    .map(([name, program]) => [name, watchedLinesIn(texts, program.lines, true)]));
  fs.writeFileSync(output, `${JSON.stringify(lines, null, 2)}\n`);
} catch (error) {
  console.error(`find_watched_lines.js: ${error.message}`);
  process.exit(1);
}
