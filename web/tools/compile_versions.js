// Makes, by the Clang that the page compiles a learner's version with (the
// pinned @yowasp/clang, run here under node) and with the same flags, the
// object of every translation unit of the site's programs, so that the page
// compiles only the files that a learner changed; then links each program
// from those objects alone, as the page links a version, into a module that
// the tests run under node against the native programs. Beside each
// unit's object goes its precompiled preamble (page/worker/preambles.js),
// compressed, where making it printed nothing, and preambles.json, which
// tells the Worker each one's compressed name, sizes and digest.
//
//   node compile_versions.js SOURCE_ROOT SITE_DIR LINKED_DIR [gzip|zstd [ZSTD]]
//
// SITE_DIR/sources.json lists each program's files; their objects are
// written to SITE_DIR/versions/FOLDER/NAME.o, their preambles to
// SITE_DIR/versions/FOLDER/NAME.pch.zst (or .gz), each program's module to
// LINKED_DIR/PROGRAM.wasm, and its build for the line view, as linked
// (page/worker/line_hooks.js), to SITE_DIR/versions/lines/PROGRAM.wasm.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadTools } from '../page/worker/clang_tools.js';
import { preambleFile } from '../page/worker/preambles.js';
import { compilePreamble, compileUnit, compiledName, createVersionCompiler, objectName } from '../page/worker/version_compiler.js';
import { codecSuffix, compress } from './compress.js';

const [sourceRoot, siteDir, linkedDir, codec = 'gzip', zstdTool = 'zstd'] = process.argv.slice(2);
if (!sourceRoot || !siteDir || !linkedDir || !Object.hasOwn(codecSuffix, codec)) {
  console.error('usage: node compile_versions.js SOURCE_ROOT SITE_DIR LINKED_DIR [gzip|zstd [ZSTD]]');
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
const preambles = {};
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
    const preamble = await compilePreamble(loaded, unit, inputs);
    if (!preamble) continue;
    // A preamble that Clang had words for would say them at no edit.
    if (!preamble.pch || preamble.diagnostics) {
      console.error(`compile_versions.js: ${unit} goes without its preamble, as Clang said:\n${preamble.diagnostics}`);
      continue;
    }
    const stored = path.posix.join(path.posix.dirname(unit), `${preambleFile(unit)}${codecSuffix[codec]}`);
    const packed = compress(preamble.pch, codec, zstdTool);
    fs.writeFileSync(path.join(siteDir, 'versions', stored), packed);
    const digest = crypto.createHash('sha256').update(preamble.pch).digest('hex').slice(0, 16);
    preambles[unit] = { stored, bytes: preamble.pch.length, wire: packed.length, digest };
  }
}
fs.writeFileSync(path.join(siteDir, 'versions', 'preambles.json'), `${JSON.stringify({ codec, files: preambles }, null, 2)}\n`);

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
  // The build for the line view, as linked: the Worker puts in the hook's calls once it is asked for.
  const lined = await compiler.compile({ files: originals, originals, lines: true });
  if (!lined.linked) {
    console.error(`compile_versions.js: ${program} did not link for the line view: ${lined.problem ?? lined.diagnostics}`);
    process.exit(1);
  }
  fs.mkdirSync(path.join(siteDir, 'versions', 'lines'), { recursive: true });
  fs.writeFileSync(path.join(siteDir, 'versions', 'lines', `${program}.wasm`), lined.linked);
}
