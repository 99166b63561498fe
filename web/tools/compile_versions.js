// Makes, by the Clang that the page compiles a learner's version with (the
// pinned @yowasp/clang, run here under node) and with the same flags, the
// object of every translation unit of the site's programs, so that the page
// compiles only the files that a learner changed; then links each program
// from those objects alone, as the page links a version, into a module that
// the tests run under node against the native programs.
//
//   node compile_versions.js SOURCE_ROOT SITE_DIR LINKED_DIR
//
// SITE_DIR/sources.json lists each program's files; their objects are
// written to SITE_DIR/versions/FOLDER/NAME.o, each program's module to
// LINKED_DIR/PROGRAM.wasm.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadTools } from '../page/worker/clang_tools.js';
import { compileUnit, compiledName, createVersionCompiler, objectName } from '../page/worker/version_compiler.js';

const [sourceRoot, siteDir, linkedDir] = process.argv.slice(2);
if (!sourceRoot || !siteDir || !linkedDir) {
  console.error('usage: node compile_versions.js SOURCE_ROOT SITE_DIR LINKED_DIR');
  process.exit(2);
}
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const toolchain = () => import(path.join(webDir, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js'));
const programs = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const read = (file) => fs.readFileSync(path.join(sourceRoot, file), 'utf8');
/** The path of a unit's object in the site, as the page fetches it. */
const objectPath = (file) => path.join(siteDir, 'versions', path.dirname(file), objectName(file));

const loaded = await loadTools(toolchain, () => {});
const made = new Set();
for (const files of Object.values(programs)) {
  const inputs = Object.fromEntries(files.map((file) => [compiledName(file), read(file)]));
  for (const unit of files.filter((file) => /\.cpp$/.test(file) && !made.has(file))) {
    const compiled = await compileUnit(loaded, unit, inputs, {});
    if (!compiled.outputs) {
      console.error(`compile_versions.js: ${unit} did not compile:\n${compiled.diagnostics}`);
      process.exit(1);
    }
    if (compiled.diagnostics) process.stderr.write(compiled.diagnostics);
    fs.mkdirSync(path.dirname(objectPath(unit)), { recursive: true });
    fs.writeFileSync(objectPath(unit), compiled.outputs[objectName(unit)]);
    made.add(unit);
  }
}

const compiler = createVersionCompiler({
  toolchain,
  originalObject: async (file) => new Uint8Array(fs.readFileSync(objectPath(file))),
  guardObject: new Uint8Array(fs.readFileSync(path.join(siteDir, 'rule_guard.o'))),
});
fs.mkdirSync(linkedDir, { recursive: true });
for (const [program, files] of Object.entries(programs)) {
  const originals = Object.fromEntries(files.map((file) => [file, read(file)]));
  const linked = await compiler.compile({ files: originals, originals });
  if (!linked.wasm) {
    console.error(`compile_versions.js: ${program} did not link: ${linked.problem ?? linked.diagnostics}`);
    process.exit(1);
  }
  fs.writeFileSync(path.join(linkedDir, `${program}.wasm`), linked.wasm);
}
