// A learner's version of a program under node, as the learner's Worker
// compiles and runs it: Clang of the pinned @yowasp/clang compiles the
// changed files, the build's objects stand in for the rest, and the
// version runs through the page's WASI, its input given line by line.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { siteDir } from './site_server.js';
import { pageModule as load, siteVersionParts, webDir as web } from './built_site.js';
import { earlyStoppingSteps, expectedSort, sampleData } from './documented_sort.js';

const repository = path.resolve(web, '..');
const sources = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const originalsOf = (program) => Object.fromEntries(sources[program].map((file) => [file, fs.readFileSync(path.join(repository, file), 'utf8')]));
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Replaces the one place of from in text, so that a fixture cannot miss.
function edited(text, from, to) {
  assert.equal(text.split(from).length, 2, `the fixture's text is not once in the source: ${from}`);
  return text.replace(from, to);
}
const lineOf = (text, part) => text.split('\n').findIndex((line) => line.includes(part)) + 1;

// The same version built natively, by g++ at -O0 with debug information,
// and run under gdb on input with the commands given: gdb's output. null,
// with the reason, where this machine has no g++ or gdb.
const nativeTools = ['g++', 'gdb'].filter((tool) => spawnSync(tool, ['--version']).status !== 0);
const nativeSkip = nativeTools.length ? `no ${nativeTools.join(' or ')} here to run the version natively` : false;
function underGdb(files, input, commands) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'native-version-'));
  try {
    for (const [file, text] of Object.entries(files)) fs.writeFileSync(path.join(folder, path.basename(file)), text);
    const units = Object.keys(files).filter((file) => file.endsWith('.cpp')).map((file) => path.basename(file));
    const built = spawnSync('g++', ['-std=c++20', '-O0', '-g', '-o', 'version', ...units], { cwd: folder, encoding: 'utf8' });
    assert.equal(built.status, 0, built.stderr);
    fs.writeFileSync(path.join(folder, 'input.txt'), input);
    const ran = spawnSync('gdb', ['-q', '-batch', '-ex', 'set print pretty off', ...commands.flatMap((command) => ['-ex', command]), './version'],
      { cwd: folder, encoding: 'utf8' });
    return ran.stdout;
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
// The values that gdb printed, in order.
const printed = (said) => Array.from(said.matchAll(/^\$\d+ = (.*)$/gm), (match) => match[1]);
// How many times gdb's breakpoint number was hit.
const hits = (said, number) => Number(new RegExp(`^${number}\\s+breakpoint[^]*?already hit (\\d+) times?`, 'm').exec(said)?.[1] ?? 0);

describe('a learner\'s version, compiled in part and run line by line', () => {
  let compiler;
  let session;
  let wasm;
  let recorder;
  let catalogue;
  let menuWords;
  let versionWords;

  before(async () => {
    const { createVersionCompiler } = await load('worker/version_compiler.js');
    compiler = createVersionCompiler(siteVersionParts());
    session = await load('worker/version_session.js');
    wasm = await load('worker/wasm_reader.js');
    recorder = await load('core/call_recorder.js');
    catalogue = await load('core/program_catalogue.js');
    menuWords = await load('core/menu_words.js');
    versionWords = await load('core/version_words.js');
  });

  async function build(program, changes) {
    const originals = originalsOf(program);
    const files = { ...originals };
    for (const [file, [from, to]] of Object.entries(changes)) files[file] = edited(files[file], from, to);
    return { files, compiled: await compiler.compile({ files, originals }) };
  }

  // Runs the version on each line in turn, then ends the input: what it
  // wrote, by stream, and how its last run ended.
  function answer(compiled, files, lines, program = null) {
    const written = { 1: '', 2: '' };
    const module = new WebAssembly.Module(compiled.wasm);
    const made = session.createVersionSession(module, {
      names: wasm.functionNamesOf(compiled.wasm, wasm.sectionsOf(compiled.wasm)),
      sources: files,
      codeLines: compiled.codeLines,
      output: (fd, bytes) => { written[fd] += decoder.decode(bytes); return 0; },
      watch: program ? () => recorder.watchRun(catalogue.catalogued(program), module, null, () => {}, 'version') : undefined,
    });
    let run = made.run();
    for (const line of lines) {
      if (!run.waiting) break;
      run = made.send(encoder.encode(line));
    }
    if (run.waiting) run = made.end(new Uint8Array(0));
    return { stdout: written[1], stderr: written[2], run };
  }

  test('only the changed file is compiled, and the version answers as the program does, each line shown once', async () => {
    const early = '            if (rule(data[j], data[j + 1]) != 0) {\n                exchange_cells(&data[j], &data[j + 1]);\n                exchanged = true;\n            }';
    const { files, compiled } = await build('Chosen_Order', {
      'sorting/exchange_sort.cpp': ['            if (rule(data[j], data[j + 1]) != 0) {\n                exchange_cells(&data[j], &data[j + 1]);\n            }', early],
    });
    assert.ok(!compiled.wasm, 'the fixture is one edit of two');
    const fixed = { ...files };
    fixed['sorting/exchange_sort.cpp'] = edited(edited(files['sorting/exchange_sort.cpp'],
      '    for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < size - 1; ++j) {\n            if (rule(',
      '    for (int pass = 1; pass < size; ++pass) {\n        bool exchanged = false;\n        for (int j = 0; j < size - 1; ++j) {\n            if (rule('),
    `${early}\n        }\n    }\n}`, `${early}\n        }\n        if (!exchanged) {\n            return;\n        }\n    }\n}`);
    const version = await compiler.compile({ files: fixed, originals: originalsOf('Chosen_Order') });
    assert.deepEqual(version.compiled, ['sorting/exchange_sort.cpp']);
    assert.deepEqual(version.errors, []);
    const native = (choice) => ['\nEnter 1 for sorting in the growing order\nEnter 2 for sorting in the decreasing order: ',
      '\nElements of the data in the initial order\n   2   6   4   8  10  12  89  68  45  37',
      `\nElements of the data in ${choice === 1 ? 'growing' : 'decreasing'} order\n`,
      choice === 1 ? '   2   4   6   8  10  12  37  45  68  89\n' : '  89  68  45  37  12  10   8   6   4   2\n'].join('');
    for (const choice of [1, 2]) {
      const { stdout, stderr, run } = answer(version, fixed, [`${choice}\n`], 'Chosen_Order');
      assert.equal(stdout, native(choice));
      assert.equal(stderr, '');
      assert.equal(run.exitStatus, 0);
      const rule = choice === 1 ? 'growing_rule' : 'decreasing_rule';
      const seen = run.recording.steps.map(({ pass, position, left, right, result, exchanged }) => ({ pass, position, left, right, result, exchanged }));
      assert.deepEqual(seen, earlyStoppingSteps(sampleData, rule));
      assert.equal(run.recording.rule, rule);
      assert.deepEqual(run.recording.final, native(choice).trim().split('\n').at(-1).trim().split(/\s+/).map(Number));
    }
  });

  test('a menu given a fourth action is recorded with the table it has, each call through it as it ran', async () => {
    const { files } = await build('Action_Table_Menu', {
      'menu/action_table_menu.cpp': ['constexpr std::int32_t menu_size = 3;', 'constexpr std::int32_t menu_size = 4;'],
    });
    files['menu/action_table_menu.cpp'] = edited(edited(files['menu/action_table_menu.cpp'],
      'bool flush_standard_output()\n{', 'void menu_action_4(std::int32_t choice)\n{\n    std::cout << "You enter " << choice << ", this call function 4\\n\\n";\n}\n\nbool flush_standard_output()\n{'),
    '{menu_action_1, menu_action_2, menu_action_3}', '{menu_action_1, menu_action_2, menu_action_3, menu_action_4}');
    const version = await compiler.compile({ files, originals: originalsOf('Action_Table_Menu') });
    assert.ok(version.wasm, version.diagnostics);
    const { stdout, run } = answer(version, files, ['3\n', '0\n', '9\n'], 'Action_Table_Menu');
    assert.match(stdout, /You enter 3, this call function 4\n\n.*You enter 0, this call function 1\n\n/s);
    assert.equal(run.exitStatus, 0);
    assert.deepEqual(run.recording.table.map(({ slot, name }) => ({ slot, name })),
      [0, 1, 2, 3].map((slot) => ({ slot, name: `menu_action_${slot + 1}` })));
    assert.deepEqual(run.recording.calls, [{ read: 3, slot: 3, name: 'menu_action_4' }, { read: 0, slot: 0, name: 'menu_action_1' }]);
  });

  test('a sort that runs one cell past the end of its array has those calls told apart, the rest recorded', async () => {
    const { files, compiled } = await build('Chosen_Order', {
      'sorting/exchange_sort.cpp': ['    for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < size - 1; ++j) {\n            if (rule(', '    for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < size; ++j) {\n            if (rule('],
    });
    assert.ok(compiled.wasm, compiled.diagnostics);
    const { run } = answer(compiled, files, ['1\n'], 'Chosen_Order');
    const { recording } = run;
    assert.equal(recording.size, 10);
    assert.equal(recording.steps.length, 81);
    assert.deepEqual(recording.outOfBounds.map(({ afterStep, position }) => ({ afterStep, position })),
      Array.from({ length: 9 }, (unused, pass) => ({ afterStep: 9 * (pass + 1), position: 9 })));
    assert.deepEqual(recording.steps.map((step) => step.position), Array.from({ length: 81 }, (unused, k) => k % 9));
  });

  // The sort's inner loop with its bound hoisted into a local that holds
  // size - 1: the array is the one the sort was handed, of 10 cells, and no
  // call is past its end, though a 9 stands in the sort's frame.
  test('a sort whose inner loop runs to a hoisted bound is recorded over the array it was handed', async () => {
    const { files, compiled } = await build('Chosen_Order', {
      'sorting/exchange_sort.cpp': ['    for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < size - 1; ++j) {\n            if (rule(',
        '    const int last = size - 1;\n    for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < last; ++j) {\n            if (rule('],
    });
    assert.ok(compiled.wasm, compiled.diagnostics);
    const { run } = answer(compiled, files, ['1\n'], 'Chosen_Order');
    const { recording } = run;
    const expected = expectedSort(sampleData, 'growing_rule');
    assert.equal(recording.size, 10);
    assert.equal(recording.outOfBounds, undefined);
    assert.deepEqual(recording.steps, expected.steps);
    assert.deepEqual(recording.final, expected.final);
    assert.equal(versionWords.recordingNotes(recording), '');
  });

  test('natively, the same hoisted bound: exchange_sort is handed 10 cells and calls growing_rule 81 times', { skip: nativeSkip }, async () => {
    const files = originalsOf('Chosen_Order');
    files['sorting/exchange_sort.cpp'] = edited(files['sorting/exchange_sort.cpp'], '        for (int j = 0; j < size - 1; ++j) {\n            if (rule(',
      '        for (int j = 0; j < last; ++j) {\n            if (rule(').replace('void exchange_sort(std::int32_t* data, int size, order_rule rule)\n{\n',
      'void exchange_sort(std::int32_t* data, int size, order_rule rule)\n{\n    const int last = size - 1;\n');
    const said = underGdb(files, '1\n', ['break exchange_sort', 'break growing_rule', 'ignore 2 100000', 'run < input.txt', 'print size', 'continue', 'info breakpoints']);
    assert.deepEqual(printed(said), ['10']);
    assert.equal(hits(said, 2), 81);
  });

  test('five failed fopen calls in main before the prompt leave the sort\'s 81 calls recorded', async () => {
    const { files } = await build('Chosen_Order', {
      'sorting/chosen_order.cpp': ['    std::array working_data = sample_data;\n',
        '    for (int tries = 0; tries < 5; ++tries) {\n        if (std::FILE* file = std::fopen("missing.txt", "r")) {\n            std::fclose(file);\n        }\n    }\n    std::array working_data = sample_data;\n'],
    });
    files['sorting/chosen_order.cpp'] = `#include <cstdio>\n${files['sorting/chosen_order.cpp']}`;
    const version = await compiler.compile({ files, originals: originalsOf('Chosen_Order') });
    assert.ok(version.wasm, version.diagnostics);
    const { run } = answer(version, files, ['2\n'], 'Chosen_Order');
    assert.equal(run.exitStatus, 0);
    assert.equal(run.seen, 81);
    assert.deepEqual(run.recording.steps, expectedSort(sampleData, 'decreasing_rule').steps);
    if (!nativeSkip) {
      const said = underGdb(files, '2\n', ['break decreasing_rule', 'ignore 1 100000', 'run < input.txt', 'info breakpoints']);
      assert.equal(hits(said, 1), 81, said);
    }
  });

  // A sort that calls its rule through a helper: at each call the stack
  // pointer stands in the helper's frame, not the sort's, so the page cannot
  // read the sort's parameters there; it says how many calls it saw.
  test('a sort that calls its rule through a helper: no steps, and the calls seen counted', async () => {
    const { files } = await build('Chosen_Order', {
      'sorting/exchange_sort.cpp': ['            if (rule(data[j], data[j + 1]) != 0) {', '            if (compare(rule, data[j], data[j + 1]) != 0) {'],
    });
    files['sorting/exchange_sort.cpp'] = edited(files['sorting/exchange_sort.cpp'], 'void exchange_sort(std::int32_t* data, int size, order_rule rule)\n{',
      'static int compare(order_rule rule, std::int32_t left, std::int32_t right)\n{\n    return rule(left, right);\n}\n\nvoid exchange_sort(std::int32_t* data, int size, order_rule rule)\n{');
    const version = await compiler.compile({ files, originals: originalsOf('Chosen_Order') });
    assert.ok(version.wasm, version.diagnostics);
    const { run } = answer(version, files, ['1\n'], 'Chosen_Order');
    assert.equal(run.exitStatus, 0);
    assert.equal(run.recording, null);
    assert.equal(run.seen, 81);
    assert.equal(versionWords.unrecordedWords(run.seen), ' 81 calls went through a table entry that the page watches, but the page could not find what '
      + 'they compared where the sort\'s debug information says it keeps its array, so it shows no steps.');
  });

  // The menu's table as the version holds it, and how its loop ended, in
  // the words the view shows; each answer's call, as it ran.
  const menus = [
    {
      name: 'a table that repeats one action',
      changes: [['{menu_action_1, menu_action_2, menu_action_3}', '{menu_action_3, menu_action_3, menu_action_3}']],
      answers: ['0\n', '1\n', '2\n', '3\n'],
      table: ['menu_action_3', 'menu_action_3', 'menu_action_3'],
      calls: [0, 1, 2].map((slot) => ({ read: slot, slot, name: 'menu_action_3' })),
      note: 'menu_actions holds three function pointers.',
      end: 'Read 3: the loop ends, and no call goes through the table',
    },
    {
      name: 'a table of four actions',
      changes: [['constexpr std::int32_t menu_size = 3;', 'constexpr std::int32_t menu_size = 4;'],
        ['bool flush_standard_output()\n{', 'void menu_action_4(std::int32_t choice)\n{\n    std::cout << "You enter " << choice << ", this call function 4\\n\\n";\n}\n\nbool flush_standard_output()\n{'],
        ['{menu_action_1, menu_action_2, menu_action_3}', '{menu_action_1, menu_action_2, menu_action_3, menu_action_4}']],
      answers: ['3\n', '0\n', '9\n'],
      table: ['menu_action_1', 'menu_action_2', 'menu_action_3', 'menu_action_4'],
      calls: [{ read: 3, slot: 3, name: 'menu_action_4' }, { read: 0, slot: 0, name: 'menu_action_1' }],
      note: 'menu_actions holds four function pointers.',
      end: 'Read 9: the loop ends, and no call goes through the table',
    },
    {
      name: 'a loop that ends at its first answer',
      changes: [],
      answers: ['-4\n'],
      table: [],
      calls: [],
      note: 'menu_actions is a table of function pointers.',
      end: 'After the last number read, the loop ends, and no call goes through the table',
    },
  ];
  for (const menu of menus) {
    test(`the menu with ${menu.name}: its table, its calls and its end as the version ran them`, async () => {
      const files = originalsOf('Action_Table_Menu');
      const file = 'menu/action_table_menu.cpp';
      for (const [from, to] of menu.changes) files[file] = edited(files[file], from, to);
      const version = await compiler.compile({ files, originals: originalsOf('Action_Table_Menu') });
      assert.ok(version.wasm, version.diagnostics);
      const { run } = answer(version, files, menu.answers, 'Action_Table_Menu');
      assert.equal(run.stop, null, JSON.stringify(run.stop));
      assert.equal(run.exitStatus, 0);
      assert.deepEqual(run.recording.table.map(({ name }) => name), menu.table);
      assert.deepEqual(run.recording.calls, menu.calls);
      assert.match(menuWords.tableNote(run.recording), new RegExp(`^${menu.note.replace('.', '\\.')} `));
      assert.equal(menuWords.endWords(run.recording), menu.end);
      // Natively, as the loop ends: the number read, and the table main holds.
      if (!nativeSkip && menu.table.length) {
        const said = underGdb(files, menu.answers.join(''), [`break ${path.basename(file)}:${lineOf(files[file], 'You enter 3 for exit')}`,
          'run < input.txt', 'print menu_choice', 'print menu_actions']);
        const [read, table] = printed(said);
        assert.equal(Number(read), run.recording.lastRead, said);
        assert.deepEqual(Array.from(table.matchAll(/<\(anonymous namespace\)::(\w+)\(\w+\)>/g), (match) => match[1]), menu.table, said);
      }
    });
  }

  test('an error in a header is Clang\'s, on its line of that header, and every file that includes it is compiled', async () => {
    const { files, compiled } = await build('Chosen_Order', {
      'sorting/exchange_sort.hpp': ['using order_rule = int (*)(std::int32_t left, std::int32_t right);', 'using order_rule = int (*)(std::int32_t left, std::int32_t right)'],
    });
    assert.equal(compiled.wasm, undefined);
    assert.deepEqual(compiled.compiled, ['sorting/chosen_order.cpp', 'sorting/exchange_sort.cpp']);
    const line = lineOf(files['sorting/exchange_sort.hpp'], 'using order_rule');
    const first = compiled.errors.find((each) => each.kind === 'error');
    assert.deepEqual({ file: first.file, line: first.line }, { file: 'sorting/exchange_sort.hpp', line }, compiled.diagnostics);
    assert.match(compiled.diagnostics, /^exchange_sort\.hpp:\d+:\d+: error: /m);
  });

  // Each version is stopped, named with its place; the programs answer 2.
  const stops = [
    {
      name: 'an endless loop in main',
      program: 'Chosen_Order',
      changes: { 'sorting/chosen_order.cpp': ['    std::array working_data = sample_data;', '    std::array working_data = sample_data;\n    for (volatile int spins = 0;; spins = spins + 1) {\n    }'] },
      kind: 'steps',
      place: { file: 'sorting/chosen_order.cpp', function: 'main', lineHolding: 'for (volatile int spins' },
      sentence: /^Your version was stopped in main \(sorting\/chosen_order\.cpp, line \d+\): it ran more than 1,000,000,000 steps without asking for input\.$/,
    },
    {
      name: 'an endless loop in the sort',
      program: 'Chosen_Order',
      changes: { 'sorting/exchange_sort.cpp': ['    for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < size - 1; ++j) {\n            if (rule(', '    for (int pass = 1; pass < size; ++pass) {\n        for (int j = 0; j < size - 1; j = j) {\n            if (rule('] },
      kind: 'steps',
      place: { file: 'sorting/exchange_sort.cpp', function: 'exchange_sort', linesFrom: 'j = j)', linesTo: 'if (rule(data[j]' },
      sentence: /^Your version was stopped in exchange_sort \(sorting\/exchange_sort\.cpp, line \d+\): it ran more than 1,000,000,000 steps without asking for input\.$/,
    },
    {
      name: 'a signed overflow in a rule',
      program: 'Chosen_Order',
      changes: { 'sorting/exchange_sort.cpp': ['    return right > left ? 1 : 0;', '    return right * 1000000000 > left ? 1 : 0;'] },
      kind: 'undefined',
      words: /multiplication overflowed/,
      place: { file: 'sorting/exchange_sort.cpp', lineHolding: 'right * 1000000000' },
      sentence: /^Undefined behaviour in decreasing_rule \(sorting\/exchange_sort\.cpp, line \d+\): a signed multiplication overflowed\.$/,
    },
    {
      name: 'a loop that reads on at the end of the input',
      program: 'Action_Table_Menu',
      changes: { 'menu/action_table_menu.cpp': ['int main()\n{\n', 'int main()\n{\n    for (int number = 0;; std::cin.clear()) {\n        std::cin >> number;\n    }\n'] },
      kind: 'steps',
      place: { file: 'menu/action_table_menu.cpp', function: 'main', linesFrom: 'for (int number = 0;', linesTo: 'std::cin >> number;' },
      sentence: /^Your version was stopped in main \(menu\/action_table_menu\.cpp, line \d+\): it ran more than 1,000,000,000 steps without asking for input\.$/,
    },
    {
      name: 'a loop that writes and never reads again',
      program: 'Action_Table_Menu',
      changes: { 'menu/action_table_menu.cpp': ['int main()\n{\n', 'int main()\n{\n    for (;;) {\n        std::cout << "again\\n";\n    }\n'] },
      kind: 'output',
      place: { file: 'menu/action_table_menu.cpp', function: 'main', lineHolding: 'std::cout << "again' },
      sentence: /^Your version was stopped in main \(menu\/action_table_menu\.cpp, line \d+\): it wrote more than 1,048,576 bytes without waiting for input\.$/,
    },
  ];
  const menuMain = 'int main()\n{\n';
  stops.push(
    {
      name: 'an endless loop of sleeps',
      program: 'Action_Table_Menu',
      changes: { 'menu/action_table_menu.cpp': [menuMain, `#include <unistd.h>\n${menuMain}    for (;;) {\n        sleep(1);\n    }\n`] },
      kind: 'steps',
      place: { file: 'menu/action_table_menu.cpp', function: 'main', linesFrom: 'for (;;)', linesTo: 'sleep(1);' },
      sentence: /^Your version was stopped in main \(menu\/action_table_menu\.cpp, line \d+\): it ran more than 1,000,000,000 steps without asking for input\.$/,
    },
    {
      // wasi-libc names a main that takes its arguments __main_argc_argv.
      name: 'a trap in a main that takes its arguments',
      program: 'Action_Table_Menu',
      changes: { 'menu/action_table_menu.cpp': [menuMain, 'int main(int argc, char **argv)\n{\n    if (argc < 5 && argv != nullptr) {\n        __builtin_trap();\n    }\n'] },
      kind: 'trap',
      place: { file: 'menu/action_table_menu.cpp', function: 'main', lineHolding: '__builtin_trap();' },
      sentence: /^Your version trapped in main \(menu\/action_table_menu\.cpp, line \d+\): it reached __builtin_trap\(\)\.$/,
    },
    {
      name: 'a write outside its memory',
      program: 'Action_Table_Menu',
      changes: { 'menu/action_table_menu.cpp': [menuMain, `${menuMain}    volatile int *far = reinterpret_cast<int *>(0x7ffffff0);\n    *far = 1;\n`] },
      kind: 'trap',
      place: { file: 'menu/action_table_menu.cpp', function: 'main', lineHolding: '*far = 1;' },
      sentence: /^Your version trapped in main \(menu\/action_table_menu\.cpp, line \d+\): it read or wrote outside its memory\.$/,
    },
    {
      name: 'a function imported from outside WASI',
      program: 'Action_Table_Menu',
      changes: { 'menu/action_table_menu.cpp': [menuMain, `extern "C" __attribute__((import_module("env"), import_name("beep"))) void beep();\n${menuMain}    beep();\n`] },
      kind: 'needs',
      sentence: /^Your version cannot run here: it imports beep, from the module "env", which the page does not give it\. /,
    },
  );
  for (const { name, program, changes, kind, words, place, sentence } of stops) {
    test(`${name} is stopped, and says where`, { timeout: 60_000 }, async () => {
      const { files, compiled } = await build(program, changes);
      assert.ok(compiled.wasm, compiled.diagnostics);
      const { run } = answer(compiled, files, ['2\n']);
      assert.equal(run.stop?.kind, kind, JSON.stringify(run));
      if (words) assert.match(run.stop.words, words);
      if (place?.file) assert.equal(run.stop.place?.file, place.file, JSON.stringify(run.stop));
      if (place?.function) assert.equal(run.stop.place.function, place.function);
      if (place?.lineHolding) assert.equal(run.stop.place.line, lineOf(files[place.file], place.lineHolding));
      if (sentence) assert.match(versionWords.versionStopSentence(run.stop), sentence);
      if (place?.linesFrom) {
        const [from, to] = [lineOf(files[place.file], place.linesFrom), lineOf(files[place.file], place.linesTo)];
        assert.ok(run.stop.place.line >= from && run.stop.place.line <= to, `stopped on line ${run.stop.place.line}, not within ${from} to ${to}`);
      }
    });
  }

  // Each run writes again all that the runs before it wrote: only what is
  // new counts against the limit of what one run may write.
  test('a version that writes 600,000 bytes at each line runs on, line after line, under a limit of 1 MiB a run', { timeout: 120_000 }, async () => {
    const { outputLimit } = await load('worker/version_run.js');
    const block = 600_000;
    assert.ok(block < outputLimit && 2 * block > outputLimit, 'the fixture writes less than the limit a line, more in two');
    const { files, compiled } = await build('Action_Table_Menu', {
      'menu/action_table_menu.cpp': ['    std::cout << "You enter " << choice << ", this call function 1\\n\\n";',
        `    for (int line = 0; line < ${block / 100}; ++line) {\n        std::cout << std::string(99, '.') << '\\n';\n    }`],
    });
    assert.ok(compiled.wasm, compiled.diagnostics);
    const { stdout, run } = answer(compiled, files, ['0\n', '0\n', '0\n', '3\n']);
    assert.equal(run.stop, null, JSON.stringify(run.stop));
    assert.equal(run.exitStatus, 0);
    const prompt = 'Enter number between 0 and 2, 3 for exit: ';
    assert.equal(stdout, `${prompt}${`${'.'.repeat(99)}\n`.repeat(block / 100)}`.repeat(3) + `${prompt}You enter 3 for exit`);
  });

  test('what a version writes to standard error is handed on apart from what it wrote to standard output just before', async () => {
    const { createVersionWork } = await load('worker/version_work.js');
    const work = createVersionWork({ compiler, originalText: async (file) => fs.readFileSync(path.join(repository, file), 'utf8') });
    const { files } = await build('Action_Table_Menu', {
      'menu/action_table_menu.cpp': ['    std::cout << "You enter " << choice << ", this call function 2\\n\\n";',
        '    std::cout << "You enter " << choice << ", this call function 2\\n\\n";\n    std::cerr << "to standard error\\n";\n    std::cout << "to standard output\\n";'],
    });
    const started = await work.compileAndStart({ program: 'Action_Table_Menu', files }, () => {});
    assert.ok(started.run, started.version.diagnostics);
    const prompt = 'Enter number between 0 and 2, 3 for exit: ';
    assert.deepEqual(started.run.output, [{ fd: 1, text: prompt }]);
    assert.deepEqual(work.answer({ text: '1\n', ended: false }).output, [
      { fd: 1, text: 'You enter 1, this call function 2\n\n' },
      { fd: 2, text: 'to standard error\n' },
      { fd: 1, text: `to standard output\n${prompt}` },
    ]);
    assert.deepEqual(work.answer({ text: '', ended: true }).output, [
      { fd: 1, text: '\n' },
      { fd: 2, text: 'Action_Table_Menu: expected a number (0 to 2, or 3 to exit)\n' },
    ]);
  });

  test('sleep, nanosleep, usleep and poll return at once, the version\'s clock moved on by each wait', async () => {
    const waits = '#include <chrono>\n#include <cstdio>\n#include <poll.h>\n#include <time.h>\n#include <unistd.h>\nint main()\n{\n'
      + '    const auto started = std::chrono::steady_clock::now();\n    const auto wall = std::chrono::system_clock::now();\n'
      + '    sleep(2);\n    const timespec second{1, 0};\n    nanosleep(&second, nullptr);\n    poll(nullptr, 0, 3000);\n    usleep(500000);\n    usleep(500000);\n'
      + '    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();\n'
      + '    const auto walled = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - wall).count();\n'
      + '    std::printf("%lld %lld\\n", static_cast<long long>(waited / 1000), static_cast<long long>(walled / 1000));\n';
    const { files, compiled } = await build('Action_Table_Menu', { 'menu/action_table_menu.cpp': [menuMain, waits] });
    assert.ok(compiled.wasm, compiled.diagnostics);
    const started = performance.now();
    const { stdout } = answer(compiled, files, ['3\n']);
    const took = performance.now() - started;
    assert.match(stdout, /^7 7\n/);
    assert.ok(took < 2000, `the waits of 7 s took ${Math.round(took)} ms`);
  });

  test('a version that its meter cannot count, or that takes a name of the meter\'s, is refused in a sentence of the learner\'s', async () => {
    const cases = [
      ['typedef int four __attribute__((vector_size(16)));\n__attribute__((target("simd128"))) int lanes(int value)\n{\n    four both = {value, value, value, value};\n    both = both * both;\n    return both[0];\n}\n',
        /^Your version was compiled to vector \(SIMD\) instructions, which the page cannot count the steps of: write it without them\.$/],
      ['extern "C" __attribute__((export_name("stopped_at"))) int lanes(int value) { return value; }\n',
        /^Your version exports stopped_at, a name that the page keeps for the module's own use: give it another\.$/],
    ];
    for (const [added, problem] of cases) {
      const { compiled } = await build('Action_Table_Menu', { 'menu/action_table_menu.cpp': [menuMain, `${added}${menuMain}    std::cout << lanes(2);\n`] });
      assert.equal(compiled.wasm, undefined);
      assert.match(compiled.problem ?? '', problem, compiled.diagnostics);
    }
  });

  test('a version that writes something else when run again on the same input is stopped as not the same twice', async () => {
    const { files } = await build('Action_Table_Menu', {
      'menu/action_table_menu.cpp': ['int main()\n{\n', 'int main()\n{\n    std::cout << std::chrono::steady_clock::now().time_since_epoch().count() << \'\\n\';\n'],
    });
    files['menu/action_table_menu.cpp'] = `#include <chrono>\n${files['menu/action_table_menu.cpp']}`;
    const version = await compiler.compile({ files, originals: originalsOf('Action_Table_Menu') });
    assert.ok(version.wasm, version.diagnostics);
    const { run } = answer(version, files, ['1\n']);
    assert.equal(run.stop?.kind, 'differs', JSON.stringify(run));
    assert.match(versionWords.versionStopSentence(run.stop), /^Your version did not behave the same twice: /);
  });
});

test('the files compiled are those changed and those that include a changed header', async () => {
  const { unitsToCompile } = await load('worker/version_compiler.js');
  const originals = { 'a/main.cpp': '#include "b.hpp"\n', 'a/b.hpp': '#include "c.hpp"\n', 'a/c.hpp': '', 'a/other.cpp': '#include <vector>\n' };
  const cases = [
    [{}, []],
    [{ 'a/other.cpp': '// changed\n' }, ['a/other.cpp']],
    [{ 'a/c.hpp': '// changed\n' }, ['a/main.cpp']],
    [{ 'a/b.hpp': '#include "b.hpp"\n' }, ['a/main.cpp']],
  ];
  for (const [changes, expected] of cases) {
    assert.deepEqual(unitsToCompile({ ...originals, ...changes }, originals), expected, JSON.stringify(changes));
  }
});
