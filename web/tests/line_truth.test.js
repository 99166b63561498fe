// The line view's recording against gdb, under node: each program, as the
// site has it and as a learner edits it, compiled by the page's Clang for
// the line view and run on its answers (worker/line_recorder.js), and the
// same files built natively by clang++ -O0 -g and stepped by gdb's `step`
// from main to the end (gdb_steps.py). Every stop, in order, with its
// frames, and every integer variable of each frame (and each array of
// integers) must be the same, brace-only lines excepted: the WebAssembly
// build has no code for some closing braces that the native one stops on.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { pageModule as load, siteVersionParts, webDir } from './built_site.js';
import { siteDir } from './site_server.js';
import { earlyStopEdits, editedText } from './source_editing_helpers.js';

const missingTool = (() => {
  for (const [tool, why] of [['gdb', 'gdb is not installed (Debian\'s gdb)'], ['clang++', 'clang++ is not installed (Debian\'s clang)']]) {
    try {
      execFileSync(tool, ['--version'], { stdio: 'ignore' });
    } catch {
      return why;
    }
  }
  return false;
})();

const programs = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const original = (file) => fs.readFileSync(path.join(siteDir, 'source', file), 'utf8');
const filesOf = (program) => Object.fromEntries(programs[program].map((file) => [file, original(file)]));

const sortFile = 'sorting/exchange_sort.cpp';
const menuFile = 'menu/action_table_menu.cpp';

// The menu with a fourth action, entry 3 of its table.
function fourActions(text) {
  const edited = text.replace('constexpr std::int32_t menu_size = 3;', 'constexpr std::int32_t menu_size = 4;')
    .replace('// Flushes standard output;', 'void menu_action_4(std::int32_t choice)\n{\n    std::cout << "You enter " << choice << ", this call function 4\\n\\n";\n}\n\n// Flushes standard output;')
    .replace('{menu_action_1, menu_action_2, menu_action_3}', '{menu_action_1, menu_action_2, menu_action_3, menu_action_4}');
  assert.notEqual(edited, text);
  assert.equal(edited.split('menu_action_4').length, 3);
  return edited;
}

// A loop whose parts all stand on one line, which a step runs whole: the
// recording's events there, one for each part of each turn, are one step.
function loopOnOneLine(text) {
  const edited = text.replace('\n\n    return flush_standard_output', '\n    int total = 0;\n'
    + '    for (int i = 0; i < data_size; ++i) total += working_data[static_cast<std::size_t>(i)];\n    std::cout << total << \'\\n\';\n\n'
    + '    return flush_standard_output');
  assert.notEqual(edited, text);
  return edited;
}

const cases = [
  { name: 'Chosen_Order answered 1', program: 'Chosen_Order', edit: {}, input: '1\n' },
  { name: 'Chosen_Order answered 2', program: 'Chosen_Order', edit: {}, input: '2\n' },
  { name: 'Action_Table_Menu answered 2 0 1 3', program: 'Action_Table_Menu', edit: {}, input: '2\n0\n1\n3\n' },
  {
    name: 'Chosen_Order with the sort stopped after a pass with no exchange, answered 2', program: 'Chosen_Order',
    edit: { [sortFile]: (text) => editedText(text, earlyStopEdits(text).edits) }, input: '2\n',
  },
  { name: 'Chosen_Order with a loop on one line, answered 1', program: 'Chosen_Order', edit: { 'sorting/chosen_order.cpp': loopOnOneLine }, input: '1\n' },
  { name: 'Action_Table_Menu with a fourth action, answered 3 0 4', program: 'Action_Table_Menu', edit: { [menuFile]: fourActions }, input: '3\n0\n4\n' },
];

// A line that holds no more than a closing brace.
const braceOnly = (files, file, line) => /^\s*}\s*(?:\/\/.*)?$/.test(files[file]?.split('\n')[line - 1] ?? '');

// gdb's stops of the native build, as gdb_steps.py prints them.
function gdbStops(directory, files, input) {
  const units = Object.keys(files).filter((file) => file.endsWith('.cpp'));
  const program = path.join(directory, 'program');
  execFileSync('clang++', ['-std=c++20', '-O0', '-g', ...units, '-o', program], { cwd: directory });
  const inputFile = path.join(directory, 'input');
  fs.writeFileSync(inputFile, input);
  const said = execFileSync('gdb', ['-nx', '-batch', '-ex', `python root, input_file = ${JSON.stringify(fs.realpathSync(directory))}, ${JSON.stringify(inputFile)}`,
    '-x', path.join(webDir, 'tests', 'gdb_steps.py'), program], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  return said.split('\n').filter((line) => line.startsWith('STOP ')).map((line) => JSON.parse(line.slice(5)));
}

// The recording's stops, each frame's integers as gdb_steps.py takes them:
// those in scope declared above the frame's line, and the parameters.
function recordedStops(steps, recording) {
  return Array.from(recording.sites, (_, event) => steps.framesAt(recording, event).map((frame) => ({
    function: frame.function, file: frame.file, line: frame.line,
    variables: Object.fromEntries(frame.variables.filter((variable) => variable.inScope && (variable.parameter || variable.line < frame.line))
      .map((variable) => [variable.name, steps.arrayCells(variable) ?? (variable.type.kind === 'integer' ? steps.integerValue(variable) : null)])
      .filter(([, value]) => value !== null)),
  })));
}

describe('the line view\'s steps, against gdb\'s on the native build', { skip: missingTool }, () => {
  let compiler;
  let recorder;
  let steps;
  let wasmReader;
  before(async () => {
    const { createVersionCompiler } = await load('worker/version_compiler.js');
    recorder = await load('worker/line_recorder.js');
    steps = await load('core/line_steps.js');
    wasmReader = await load('worker/wasm_reader.js');
    compiler = createVersionCompiler(siteVersionParts());
  });

  for (const { name, program, edit, input } of cases) {
    test(name, async (t) => {
      const originals = filesOf(program);
      const files = Object.fromEntries(Object.entries(originals).map(([file, text]) => [file, edit[file] ? edit[file](text) : text]));
      const made = await compiler.compile({ files, originals, lines: true });
      assert.ok(made.wasm, made.problem ?? made.diagnostics);
      const { recording, run } = recorder.recordLines(await WebAssembly.compile(made.wasm), {
        map: made.lineMap, input: new TextEncoder().encode(input), ended: true, sources: files, codeLines: made.codeLines,
        names: wasmReader.functionNamesOf(made.wasm, wasmReader.sectionsOf(made.wasm)),
      });
      assert.equal(run.stop, null);
      const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'line-truth-'));
      for (const [file, text] of Object.entries(files)) {
        fs.mkdirSync(path.join(directory, path.dirname(file)), { recursive: true });
        fs.writeFileSync(path.join(directory, file), text);
      }
      const byGdb = gdbStops(directory, files, input);
      fs.rmSync(directory, { recursive: true, force: true });
      const withoutBraces = (stops) => stops.filter((frames) => !braceOnly(files, frames.at(-1).file, frames.at(-1).line));
      const recorded = withoutBraces(recordedStops(steps, recording));
      const stepped = withoutBraces(byGdb);
      assert.ok(stepped.length > 20, `gdb stopped ${stepped.length} times`);
      const where = (stops) => stops.map((frames) => frames.map((frame) => `${frame.function} ${frame.file}:${frame.line}`).join(' -> '));
      assert.deepEqual(where(recorded), where(stepped));
      recorded.forEach((frames, index) => assert.deepEqual(frames, stepped[index], `stop ${index + 1}: ${where([frames])[0]}`));
      const values = stepped.reduce((sum, frames) => sum + frames.reduce((inner, frame) => inner + Object.keys(frame.variables).length, 0), 0);
      const braces = [...new Set(byGdb.filter((frames) => braceOnly(files, frames.at(-1).file, frames.at(-1).line))
        .map((frames) => `${frames.at(-1).file}:${frames.at(-1).line}`))];
      t.diagnostic(`${stepped.length} stops and ${values} values the same; gdb stopped ${byGdb.length - stepped.length} times more on the braces of ${braces.join(', ')}; `
        + `the recording ${recordedStops(steps, recording).length - recorded.length} times on braces, of ${recording.total} events`);
    });
  }
});
