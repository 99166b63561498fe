// Writes what the web build takes from the program catalogue, as CMake:
// for each program, the signatures of the functions that the page calls in
// it, which Asyncify leaves out, as the page calls those copies itself,
// never while a read waits (main calls a copy of its own). Their symbols,
// exported at the link, are read from the compiled objects there
// (exported_symbols.js).
//
//   node catalogue_for_cmake.js OUTPUT.cmake
import fs from 'node:fs';
import { exportedFunctions, programCatalogue, programEntry } from '../page/core/program_catalogue.js';

const [output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node catalogue_for_cmake.js OUTPUT.cmake');
  process.exit(2);
}
const quoted = (text) => `"${text.replace(/[\\"$]/g, '\\$&')}"`;
const lines = ['# Written by web/tools/catalogue_for_cmake.js from web/page/core/program_catalogue.js.'];
try {
  for (const name of Object.keys(programCatalogue)) {
    const exported = exportedFunctions(programEntry(name));
    lines.push(`set(demos_web_asyncify_remove_${name} ${exported.map(quoted).join(' ')})`);
  }
  fs.writeFileSync(output, `${lines.join('\n')}\n`);
} catch (error) {
  console.error(`catalogue_for_cmake.js: ${error.message}`);
  process.exit(1);
}
