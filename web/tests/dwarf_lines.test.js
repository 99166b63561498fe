// The page's reader of DWARF line tables under node, against LLVM's own
// dumper: a program of two files compiled and linked by the page's Clang
// (@yowasp/clang) with each version of DWARF it may write, read by
// worker/dwarf_lines.js and by `llvm-dwarfdump-14 --debug-line`.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { pageModule as load, webDir as web } from './built_site.js';

const dumper = 'llvm-dwarfdump-14';
const dumperMissing = (() => {
  try {
    execFileSync(dumper, ['--version'], { stdio: 'ignore' });
    return false;
  } catch {
    return `${dumper} is not installed (Debian's llvm-14)`;
  }
})();

const header = 'inline int twice(int value)\n{\n    return value * 2;\n}\n';
// The loop's body stands far below its condition: the line program goes
// back up to it by a line advance of its own.
const source = `#include "twice.hpp"\n\nint grow(int value)\n{\n    while (value < 1000) {\n${'        // a remark\n'.repeat(80)}`
  + '        value = twice(value) + 1;\n    }\n    return value;\n}\n\nint main()\n{\n    return grow(3) == 0;\n}\n';

// The rows of each unit's line program as llvm-dwarfdump lists them.
function dumpedRows(file) {
  const dumped = execFileSync(dumper, ['--debug-line', file], { encoding: 'utf8' });
  return dumped.split(/^debug_line\[/m).slice(1).map((unit) => Array.from(
    unit.matchAll(/^0x([0-9a-f]+) +(\d+) +(\d+) +(\d+) +\d+ +\d+ +(.*)$/gm),
    ([, address, line, column, fileIndex, flags]) => ({
      address: parseInt(address, 16), line: Number(line), column: Number(column), file: Number(fileIndex), endSequence: /end_sequence/.test(flags),
      statement: /is_stmt/.test(flags), prologueEnd: /prologue_end/.test(flags),
    })));
}

describe('the line table of a linked module', { skip: dumperMissing }, () => {
  let dwarf;
  let tools;
  const temporary = fs.mkdtempSync(path.join(os.tmpdir(), 'dwarf-lines-'));
  before(async () => {
    dwarf = await load('worker/dwarf_lines.js');
    const { loadTools } = await load('worker/clang_tools.js');
    tools = await loadTools(() => import(path.join(web, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js')), () => {});
  });

  async function linked(debug) {
    const { runTool } = await load('worker/clang_tools.js');
    const commands = await tools.commandsOf(['grow.cpp', 'twice.hpp'], ['-std=c++20', '-O0', debug, 'grow.cpp', '-o', 'grow.wasm']);
    let files = { 'grow.cpp': source, 'twice.hpp': header };
    for (const command of commands) {
      const ran = await runTool(tools.tools, 'step', command, files, {});
      assert.ok(ran.outputs, ran.diagnostics);
      files = { ...files, ...ran.outputs };
    }
    return files['grow.wasm'];
  }

  for (const debug of ['-gdwarf-4', '-gdwarf-5']) {
    test(`${debug}: every row, as llvm-dwarfdump reads it, and each file by its name`, async () => {
      const module = await linked(debug);
      const file = path.join(temporary, `grow${debug}.wasm`);
      fs.writeFileSync(file, module);
      const programs = dwarf.linePrograms(module);
      assert.equal(programs[0].version, Number(debug.at(-1)));
      assert.deepEqual(programs.map((each) => each.rows), dumpedRows(file));
      const names = [...programs[0].files.values()].map((each) => each.split('/').pop());
      assert.deepEqual(names.sort(), ['grow.cpp', 'twice.hpp']);

      // Each row's address, looked up, is on that row's line and file.
      const table = dwarf.lineTable(module, (each) => each.split('/').pop());
      const [{ rows, files }] = programs;
      for (const row of rows.filter((each, index) => !each.endSequence && rows[index + 1].address > each.address && each.line)) {
        assert.deepEqual(dwarf.lineAt(table, row.address), { file: files.get(row.file).split('/').pop(), line: row.line });
      }
      const loopLines = rows.filter((row) => files.get(row.file).endsWith('grow.cpp')).map((row) => row.line);
      assert.ok(loopLines.includes(86) && loopLines.includes(5), `the loop's lines among ${loopLines}`);
      // A file that is left out has no line; nor has an address past the code.
      const ownOnly = dwarf.lineTable(module, (each) => (each.endsWith('grow.cpp') ? 'grow.cpp' : null));
      assert.ok(ownOnly.files.every((each) => each === 'grow.cpp'));
      assert.equal(dwarf.lineAt(table, module.length), null);
      // The statements of grow.cpp: each is_stmt row's own address past its function's prologue, the last row at an address naming it.
      const starts = dwarf.statementStarts(module, (each) => (each.endsWith('grow.cpp') ? 'grow.cpp' : null));
      const sequences = [];
      rows.forEach((row, index) => {
        if (index === 0 || rows[index - 1].endSequence) sequences.push([]);
        if (!row.endSequence) sequences.at(-1).push(row);
      });
      const expected = new Map();
      for (const sequence of sequences) {
        const afterPrologue = sequence.slice(Math.max(0, sequence.findIndex((row) => row.prologueEnd)));
        for (const row of afterPrologue) expected.set(row.address, row);
      }
      const own = [...expected.values()].filter((row) => row.statement && row.line && files.get(row.file).endsWith('grow.cpp'))
        .map((row) => ({ address: row.address, file: 'grow.cpp', line: row.line })).sort((one, other) => one.address - other.address);
      assert.deepEqual(starts, own);
      // A function's first row, in its prologue, is no statement's start.
      const [entry] = sequences.find((sequence) => sequence.some((row) => row.line === 86));
      assert.ok(!entry.prologueEnd && entry.line < 5);
      assert.ok(starts.some((start) => start.line === 86) && !starts.some((start) => start.address === entry.address),
        `no statement at the function's entry: ${starts.map((start) => start.line)}`);
      // With its DWARF left out, the module's code is the same, and it has no line table.
      const stripped = dwarf.withoutDebugSections(module);
      assert.ok(stripped.length < module.length);
      assert.deepEqual(dwarf.linePrograms(stripped), []);
      assert.ok(WebAssembly.validate(stripped));
    });
  }
});
