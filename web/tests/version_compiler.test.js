// A learner's version of a program under node, as the learner's Worker
// compiles and runs it: Clang of the pinned @yowasp/clang compiles the
// changed files, the build's objects stand in for the rest, and the
// version runs through the page's WASI, its input given line by line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { siteDir } from './site_server.js';
import { pageModule as load, webDir as web } from './built_site.js';
import { earlyStoppingSteps, sampleData } from './documented_sort.js';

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

describe('a learner\'s version, compiled in part and run line by line', () => {
  let compiler;
  let session;
  let wasm;
  let recorder;
  let catalogue;
  let versionWords;

  before(async () => {
    const { createVersionCompiler } = await load('worker/version_compiler.js');
    compiler = createVersionCompiler({
      toolchain: () => import(path.join(web, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js')),
      originalObject: async (file) => new Uint8Array(fs.readFileSync(path.join(siteDir, 'versions', file.replace(/\.cpp$/, '.o')))),
      guardObject: new Uint8Array(fs.readFileSync(path.join(siteDir, 'rule_guard.o'))),
    });
    session = await load('worker/version_session.js');
    wasm = await load('worker/wasm_reader.js');
    recorder = await load('core/call_recorder.js');
    catalogue = await load('core/program_catalogue.js');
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
