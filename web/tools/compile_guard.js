// Compiles the page's guard of the learner's rule (web/rule_guard.cpp) to
// the object that every rule is linked with, by the Clang that the page
// compiles rules with (the pinned @yowasp/clang, run here under node), so
// that the page need not compile it at each load.
//
//   node compile_guard.js rule_guard.cpp rule_guard.o
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { guardFlags } from '../page/worker/rule_compiler.js';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node compile_guard.js rule_guard.cpp rule_guard.o');
  process.exit(2);
}
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { runClang } = await import(path.join(webDir, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js'));
let said = '';
try {
  const made = await runClang(['clang++', ...guardFlags, '-c', 'rule_guard.cpp', '-o', 'rule_guard.o'],
    { 'rule_guard.cpp': fs.readFileSync(input, 'utf8') },
    { stderr: (bytes) => { if (bytes) said += new TextDecoder().decode(bytes); }, fetchProgress: () => {} });
  fs.writeFileSync(output, made['rule_guard.o']);
} catch (error) {
  console.error(`compile_guard.js: ${input} did not compile: ${said || error.message}`);
  process.exit(1);
}
if (said) process.stderr.write(said);
