// The preambles of a learner's version under node: the build's precompiled
// leading block of each unit, as the learner's Worker is given it. For each
// unit and each kind of edit, the version compiled with the preamble on
// offer and without it makes the same code and data, keeps each value
// where the recorder looks for it, says the same words, and runs the same;
// the preamble is taken only where the rule lets it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { decompress } from 'fzstd';
import zlib from 'node:zlib';
import { siteDir } from './site_server.js';
import { pageModule as load, siteVersionParts, webDir as web } from './built_site.js';

const repository = path.resolve(web, '..');
const sources = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const manifest = JSON.parse(fs.readFileSync(path.join(siteDir, 'versions', 'preambles.json'), 'utf8'));
const read = (file) => fs.readFileSync(path.join(repository, file), 'utf8');
const encoder = new TextEncoder();
const decoder = new TextDecoder();

const unpack = (bytes) => (manifest.codec === 'zstd' ? decompress(bytes) : new Uint8Array(zlib.gunzipSync(bytes)));
const preambleBytes = (file) => unpack(new Uint8Array(fs.readFileSync(path.join(siteDir, 'versions', manifest.files[file].stored))));

// Each unit, with the first program that is built from it.
const units = [...new Set(Object.values(sources).flat().filter((file) => file.endsWith('.cpp')))]
  .map((unit) => ({ unit, program: Object.keys(sources).find((program) => sources[program].includes(unit)) }));

// Replaces the one place of from in text, so that a fixture cannot miss.
function edited(text, from, to) {
  assert.equal(text.split(from).length, 2, `the fixture's text is not once in the source: ${from.slice(0, 60)}`);
  return text.replace(from, to);
}
const includesOf = (text) => text.split('\n').filter((line) => line.startsWith('#include'));
const firstBody = (text) => text.indexOf('\n{\n') + 3;
const inBody = (text, lines) => `${text.slice(0, firstBody(text))}${lines}\n${text.slice(firstBody(text))}`;

// What each kind of edit does to a unit (its files by path), and whether
// the preamble may be taken for it. An edit that a unit cannot have names
// why instead.
const edits = [
  { kind: 'a statement in a body', usesPreamble: true,
    edit: (files, unit) => ({ [unit]: inBody(files[unit], '    int learner_count = 0;\n    static_cast<void>(learner_count);') }) },
  { kind: 'an error in a body', usesPreamble: true,
    edit: (files, unit) => ({ [unit]: inBody(files[unit], '    int learner_count = ;') }) },
  { kind: 'an error inside a libc++ header', usesPreamble: true,
    edit: (files, unit) => ({ [unit]: inBody(files[unit], /#include <array>|exchange_sort\.hpp/.test(files[unit])
      ? '    std::array<int, 1> learner_cells{};\n    static_cast<void>(std::get<3>(learner_cells));'
      : '    std::basic_ostream<int> learner_stream(nullptr);') }) },
  { kind: 'a comment above the includes', usesPreamble: false,
    edit: (files, unit) => ({ [unit]: `// the learner's note\n${files[unit]}` }) },
  { kind: 'an include removed', usesPreamble: false,
    edit: (files, unit) => ({ [unit]: edited(files[unit], `${includesOf(files[unit]).at(-1)}\n`, '') }) },
  { kind: 'an include added', usesPreamble: false,
    edit: (files, unit) => ({ [unit]: edited(files[unit], `${includesOf(files[unit]).at(-1)}\n`, `${includesOf(files[unit]).at(-1)}\n#include <vector>\n`) }) },
  { kind: 'an include added below the block', usesPreamble: false,
    edit: (files, unit) => ({ [unit]: `${files[unit]}\n#include <vector>\n` }) },
  { kind: 'an include misspelt', usesPreamble: false,
    edit: (files, unit) => ({ [unit]: edited(files[unit], includesOf(files[unit]).at(-1), `${includesOf(files[unit]).at(-1).slice(0, -1)}s>`) }) },
  { kind: 'an error in the preamble\'s region', usesPreamble: false,
    edit: (files, unit) => ({ [unit]: edited(files[unit], `${includesOf(files[unit]).at(-1)}\n`, `int learner_count = ;\n${includesOf(files[unit]).at(-1)}\n`) }) },
  { kind: 'a quoted header that it reaches changed', usesPreamble: false,
    edit: (files, unit) => {
      const quoted = includesOf(files[unit]).find((line) => line.includes('"'));
      if (!quoted) return 'it includes no header by quotes';
      const header = Object.keys(files).find((file) => file.endsWith(`/${quoted.split('"')[1]}`));
      return { [header]: `${files[header]}\nconstexpr int learner_count = 0;\n`,
        [unit]: inBody(files[unit], '    static_cast<void>(learner_count);') };
    } },
];

describe('a version compiled with the build\'s preambles, and without them', () => {
  let plain;
  let preambled;
  let session;
  let frameOf;
  // The module less its debug information, which a preamble makes smaller
  // (the headers' types are described only where used) but never changes
  // in what the page reads of it: that is compared through its readers.
  let withoutDebugSections;

  before(async () => {
    ({ frameOf } = await load('core/frame_places.js'));
    ({ withoutDebugSections } = await load('worker/dwarf_lines.js'));
    const { createVersionCompiler } = await load('worker/version_compiler.js');
    const parts = siteVersionParts();
    const bytes = new Map(Object.keys(manifest.files).map((file) => [file, preambleBytes(file)]));
    plain = createVersionCompiler(parts);
    preambled = createVersionCompiler({ ...parts, preambleOf: (file) => bytes.get(file) ?? null });
    session = await load('worker/version_session.js');
  });

  // What the version writes given a few lines: each program reads what it
  // needs of them, the menu until a number outside its range.
  function output(wasm, files) {
    const written = { 1: '', 2: '' };
    const made = session.createVersionSession(new WebAssembly.Module(wasm), {
      names: new Map(), sources: files, output: (fd, text) => { written[fd] += decoder.decode(text); return 0; },
    });
    let run = made.run();
    for (const line of ['1\n', '0\n', '7\n']) if (run.waiting) run = made.send(encoder.encode(line));
    if (run.waiting) run = made.end(new Uint8Array(0));
    return { ...written, exitStatus: run.exitStatus };
  }

  test('every unit of the programs has its preamble, made from its leading block', () => {
    assert.deepEqual(Object.keys(manifest.files).sort(), units.map(({ unit }) => unit).sort());
  });

  for (const { unit, program } of units) {
    for (const { kind, usesPreamble, edit } of edits) {
      const originals = Object.fromEntries(sources[program].map((file) => [file, read(file)]));
      const changes = edit(originals, unit);
      const skip = typeof changes === 'string' ? `${unit} cannot have this edit: ${changes}` : false;
      test(`${unit}, ${kind}: ${usesPreamble ? 'compiled with its preamble' : 'compiled as without one'}, `
        + 'the same module, words and output', { skip }, async () => {
        const files = { ...originals, .../** @type {object} */ (changes) };
        const without = await plain.compile({ files, originals });
        const withIt = await preambled.compile({ files, originals });
        assert.equal(withIt.diagnostics, without.diagnostics);
        assert.deepEqual(withIt.errors, without.errors);
        assert.equal(withIt.errorCount, without.errorCount);
        assert.equal(Boolean(withIt.wasm), Boolean(without.wasm));
        if (without.wasm) {
          assert.ok(Buffer.from(withoutDebugSections(withIt.wasm)).equals(Buffer.from(withoutDebugSections(without.wasm))),
            'the code or data differ');
          const [withModule, withoutModule] = [withIt.wasm, without.wasm].map((wasm) => new WebAssembly.Module(wasm));
          assert.ok(frameOf(withoutModule, 'main'), 'main has no frame in the debug information');
          for (const name of ['main', 'exchange_sort']) {
            assert.deepEqual(frameOf(withModule, name), frameOf(withoutModule, name), `${name}'s frame is read otherwise`);
          }
          const original = output(fs.readFileSync(path.join(siteDir, '..', 'versions', `${program}.wasm`)), originals);
          assert.deepEqual(output(withIt.wasm, files), original);
        }
        assert.deepEqual(withIt.preambled, usesPreamble ? [unit] : []);
      });
    }
  }
});

// The rule alone, on small files: what may follow the leading block.
test('the preamble is taken only where nothing after the block can be a directive, however it is spelt', async () => {
  const { leadingBlock, preambleHolds } = await load('worker/preambles.js');
  const block = '// A note.\n#include "rule.hpp"\n\n#include <cstdint>\n';
  const original = `${block}\nint rule(int left, int right)\n{\n    return left < right;\n}\n`;
  const header = 'int rule(int left, int right);\n';
  const holds = (text, changedHeader = header) => preambleHolds({ 'a/rule.cpp': text, 'a/rule.hpp': changedHeader },
    { 'a/rule.cpp': original, 'a/rule.hpp': header }, 'a/rule.cpp');
  const cases = [
    ['an edit in a body', original.replace('left < right', 'right < left'), true],
    ['a # in a string, after code on its line', original.replace('    return', '    const char* sign = "#";\n    return'), true],
    ['a directive', `${original}#define LEFT left\n`, false],
    ['a directive after blanks', `${original} \t#pragma once\n`, false],
    ['a directive after a comment', `${original}/* mine */ #define LEFT left\n`, false],
    ['a directive spelt %:', `${original}%:define LEFT left\n`, false],
    ['a line joined to the next', original.replace('return left < right;', 'return left < \\\nright;'), false],
    ['a comment above the block', `// mine\n${original}`, false],
    ['the block ended sooner', original.replace('\n\n#include <cstdint>', '\nint broken;\n#include <cstdint>'), false],
    ['the block grown', original.replace('#include <cstdint>\n', '#include <cstdint>\n#include <array>\n'), false],
    ['its quoted header changed', original, false, `${header}int other(int value);\n`],
  ];
  for (const [kind, text, expected, changedHeader] of cases) assert.equal(holds(text, changedHeader), expected, kind);
  assert.equal(leadingBlock(original), block);
  assert.equal(leadingBlock('#include <cstdint> \\\n#include <array>\nint x;\n'), '');
  assert.equal(leadingBlock('#include <cstdint>\r\n#include <array>\r\nint x;\r\n'), '#include <cstdint>\r\n#include <array>\r\n');
  assert.equal(leadingBlock('int x;\n#include <cstdint>\n'), '');
});
