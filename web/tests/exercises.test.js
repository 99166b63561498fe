// The exercises under node: how an exercise is read and what is refused,
// and every shipped exercise checked end to end with the pinned Clang, as
// the learner's Worker checks an answer: its reference passes, its
// starting code does not, and one known wrong answer goes astray at the
// call, or the line, expected. Last, the build's check refuses an exercise
// whose reference fails, by the exercise's name.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { siteDir } from './site_server.js';
import { assertBuilt, pageModule as load, webDir as web } from './built_site.js';
import { wrongAnswers } from './exercise_answers.js';

const exercisesDir = path.join(web, 'exercises');
const shipped = fs.readdirSync(exercisesDir).filter((name) => name.endsWith('.json')).sort();
const sources = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const textOf = (name) => fs.readFileSync(path.join(exercisesDir, name), 'utf8');

describe('an exercise, read', () => {
  let readExercise;
  before(async () => {
    ({ readExercise } = await load('core/exercises.js'));
  });

  test('every shipped exercise reads, and every one has its known wrong answer here', () => {
    for (const name of shipped) assert.ok(readExercise(textOf(name), sources).exercise, name);
    assert.deepEqual(Object.keys(wrongAnswers).sort(), shipped.map((name) => name.replace(/\.json$/, '')));
  });

  const good = JSON.parse(textOf('stop_when_sorted.json'));
  const cases = [
    ['is not JSON', '{"title": ', 'is not JSON'],
    ['is too large', JSON.stringify({ ...good, task: 'x'.repeat(300 * 1024) }), 'is more than the 262,144 bytes'],
    ['names no program of the site', { ...good, program: 'Quick_Sort' }, 'names a program that the site does not hold (Quick_Sort)'],
    ['names a file of another program', { ...good, file: 'menu/action_table_menu.cpp' }, 'names a file that Chosen_Order does not hold (menu/action_table_menu.cpp)'],
    ['names a rule the program lacks', { ...good, rule: 'by_size' }, 'names no rule of Chosen_Order to sort with (growing_rule or decreasing_rule)'],
    ['asks for calls of the menu', { ...good, program: 'Action_Table_Menu', file: 'menu/action_table_menu.cpp' }, 'asks for calls or rows of Action_Table_Menu'],
    ['asks a rule for output', { ...good, file: 'your_rule.cpp', agree: 'output', sets: ['1\n'] }, 'asks for a run\'s output from a rule'],
    ['has a number past 32 bits', { ...good, sets: [[1, 2147483648]] }, 'has a set that is not 2 to 20 signed 32-bit integers'],
    ['has a set of one number', { ...good, sets: [[1]] }, 'has a set that is not 2 to 20'],
    ['has no sets', { ...good, sets: [] }, 'has no sets'],
    ['has no reference', { ...good, reference: undefined }, 'has no reference code'],
    ['has an unknown limit', { ...good, limit: 'fewer' }, 'has a limit other than'],
  ];
  for (const [name, value, why] of cases) {
    test(`one that ${name} is refused in one sentence that says so`, () => {
      const text = typeof value === 'string' ? value : JSON.stringify(value);
      const read = readExercise(text, sources, 'this link');
      assert.equal(read.exercise, undefined);
      assert.match(read.problem, /^The exercise in this link could not be read \(it .*\): nothing was changed\.$/);
      assert.ok(read.problem.includes(why), read.problem);
    });
  }
});

describe('an exercise in a link, and what is kept of the exercises', () => {
  test('a link holds the whole exercise and brings it back; one cut short, or naming no program of the site, is refused in one sentence', async () => {
    const { exerciseLink, exerciseOfLink } = await load('core/shared_work.js');
    const { readExercise } = await load('core/exercises.js');
    const { exercise } = readExercise(textOf('menu_fourth_action.json'), sources);
    const fragment = await exerciseLink(exercise);
    assert.deepEqual(await exerciseOfLink(fragment, sources), { exercise });
    assert.equal(await exerciseOfLink('#rule=abc', sources), null);
    const cut = await exerciseOfLink(fragment.slice(0, fragment.length / 2), sources);
    assert.match(cut.problem, /^The exercise in this link could not be read \(it is not whole\): nothing was changed\.$/);
    const elsewhere = await exerciseOfLink(await exerciseLink({ ...exercise, program: 'Heap_Sort' }), sources);
    assert.equal(elsewhere.problem, 'The exercise in this link could not be read (it names a program that the site does not hold (Heap_Sort)): nothing was changed.');
  });

  test('what is kept is read back; a store that holds something else, or refuses, gives nothing passed and no answer', async () => {
    const { keepExercises, keptExercises } = await load('core/shared_work.js');
    const held = new Map();
    const store = { getItem: (key) => held.get(key) ?? null, setItem: (key, value) => held.set(key, value) };
    const work = { passed: { 'Chosen_Order/By absolute value': true }, answers: { 'Chosen_Order/By absolute value': 'int f();\n' } };
    assert.equal(keepExercises(store, work), true);
    assert.deepEqual(keptExercises(store), work);
    held.set('exchange-sort-demos:exercises', JSON.stringify({ passed: { x: 'yes' }, answers: {} }));
    assert.deepEqual(keptExercises(store), { passed: {}, answers: {} });
    const refusing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
    assert.deepEqual(keptExercises(refusing), { passed: {}, answers: {} });
    assert.equal(keepExercises(refusing, work), false);
  });
});

describe('every shipped exercise, checked with the pinned Clang', () => {
  let check;
  before(async () => {
    assertBuilt();
    const { nodeExerciseCheck } = await import(path.join(web, 'tools', 'exercise_checker.js'));
    ({ check } = nodeExerciseCheck(siteDir));
  });

  for (const name of shipped) {
    const key = name.replace(/\.json$/, '');
    test(`${key}: the reference passes; the start does not; ${wrongAnswers[key].mistake}: ${wrongAnswers[key].said}`, async () => {
      const { readExercise } = await load('core/exercises.js');
      const { exercise } = readExercise(textOf(name), sources);
      const reference = await check(exercise, exercise.reference, () => {});
      assert.equal(reference.said, `Passed on every set: all ${exercise.sets.length} sets agree with the reference.`);
      assert.equal(reference.passed, true);
      const start = await check(exercise, exercise.start, () => {});
      assert.equal(start.passed, false, 'the starting code passed: the exercise asks nothing');
      const wrong = await check(exercise, wrongAnswers[key].answer, () => {});
      assert.equal(wrong.passed, false);
      assert.equal(wrong.said, wrongAnswers[key].said);
      const { difference } = wrong;
      if (difference?.step !== null && difference?.step !== undefined) {
        // The view opens at that call of the learner's own run, both arrays as they stood there.
        const step = wrong.recording.steps[difference.step];
        assert.deepEqual(difference.yours, step.before);
        assert.equal(difference.yours.length, difference.reference.length);
      }
    });
  }

  test('a rule that does not compile has not passed, and Clang\'s words come with it', async () => {
    const { readExercise } = await load('core/exercises.js');
    const { exercise } = readExercise(textOf('by_last_digit.json'), sources);
    const result = await check(exercise, 'int by_last_digit(int left, int right) { return left % 10 > right % 10 }\n', () => {});
    assert.equal(result.passed, false);
    assert.equal(result.said, 'On the numbers 25 13 40 7 13 91: Clang found 1 error: nothing ran.');
    assert.match(result.compiled.diagnostics, /expected ';'/);
  });

  test('a rule that answers 2 where the reference answers 1 passes: the sort asks only whether the answer is 0', async () => {
    const { readExercise } = await load('core/exercises.js');
    const { exercise } = readExercise(textOf('decreasing_without_greater.json'), sources);
    const result = await check(exercise, 'int largest_first(int left, int right) { return left < right ? 2 : 0; }\n', () => {});
    assert.equal(result.said, 'Passed on every set: all 2 sets agree with the reference.');
  });

  test('a version that compares the same numbers in other cells fails at the first such call, the cells said', async () => {
    const { readExercise } = await load('core/exercises.js');
    const { exercise } = readExercise(textOf('scan_one_less.json'), sources);
    const inner = 'for (int j = 0; j < size - pass; ++j) {';
    assert.ok(exercise.reference.includes(inner));
    const backwards = exercise.reference.replace(inner, 'for (int j = size - 2; j >= pass - 1; --j) {');
    const result = await check({ ...exercise, sets: [[7, 7, 7, 7]] }, backwards, () => {});
    assert.equal(result.said, 'On the numbers 7 7 7 7, call 1, growing_rule(7, 7): yours compared cells 2 and 3, the reference cells 0 and 1.');
    assert.deepEqual(result.difference.compared, { yours: 2, reference: 0 });
  });

  test('a version whose rows agree but that makes more calls than the reference fails on the limit', async () => {
    const { readExercise } = await load('core/exercises.js');
    const { exercise } = readExercise(textOf('scan_one_less.json'), sources);
    const result = await check({ ...exercise, agree: 'rows' }, exercise.start, () => {});
    assert.equal(result.said, 'On the numbers 9 8 7 6 5 4 3, the rows agree, but yours called growing_rule 36 times, '
      + 'the reference 21 times: no more calls than the reference\'s are asked for.');
    assert.equal(result.difference.step, 21);
  });
});

// The cells that a version's sort compared at each call, as the page
// records them where it calls the version's sort itself (as a check does),
// against the index that gdb reads at each call in the same file built
// natively by g++ -O0 -g. The sets hold duplicates, so that a pair of
// numbers lies in more than one place, and the sorts compare other cells
// than the site's sort does at the same call.
const nativeMissing = ['g++', 'gdb'].find((tool) => spawnSync(tool, ['--version']).status !== 0);
function gdbIndices(sortFile, values, lineText) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'compared-cells-'));
  try {
    fs.copyFileSync(path.join(web, '..', 'sorting', 'exchange_sort.hpp'), path.join(folder, 'exchange_sort.hpp'));
    fs.writeFileSync(path.join(folder, 'exchange_sort.cpp'), sortFile);
    fs.writeFileSync(path.join(folder, 'main.cpp'), `#include "exchange_sort.hpp"\nint main()\n{\n    std::int32_t data[] = {${values.join(', ')}};\n`
      + `    exchange_sort(data, ${values.length}, growing_rule);\n}\n`);
    const built = spawnSync('g++', ['-std=c++20', '-O0', '-g', '-o', 'sorting', 'main.cpp', 'exchange_sort.cpp'], { cwd: folder, encoding: 'utf8' });
    assert.equal(built.status, 0, built.stderr);
    const line = sortFile.split('\n').findIndex((each) => each.includes(lineText)) + 1;
    const said = spawnSync('gdb', ['-q', '-batch', '-ex', `dprintf exchange_sort.cpp:${line},"j=%d\\n",j`, '-ex', 'run', './sorting'],
      { cwd: folder, encoding: 'utf8' }).stdout;
    return Array.from(said.matchAll(/^j=(-?\d+)$/gm), (match) => Number(match[1]));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

describe('the cells a version\'s sort compares, against gdb on the native build', { skip: nativeMissing && `${nativeMissing} is not installed` }, () => {
  let versionWork;
  let files;
  before(async () => {
    assertBuilt();
    const { nodeExerciseCheck } = await import(path.join(web, 'tools', 'exercise_checker.js'));
    ({ versionWork } = nodeExerciseCheck(siteDir));
    files = Object.fromEntries(sources.Chosen_Order.map((file) => [file, fs.readFileSync(path.join(siteDir, 'source', file), 'utf8')]));
  });
  const call = 'if (rule(data[j], data[j + 1]) != 0)';
  const scanOneLess = JSON.parse(textOf('scan_one_less.json')).reference;
  const backwards = scanOneLess.replace('for (int j = 0; j < size - pass; ++j) {', 'for (int j = size - 2; j >= pass - 1; --j) {');
  assert.notEqual(backwards, scanOneLess, 'the reference\'s inner loop is not where the fixture changes it');
  const versions = [
    ['scans one cell less each pass', scanOneLess, [4, -1, 4, 2147483647, -2147483648, 0, 4]],
    ['scans from the end, the smallest first', backwards, [3, 3, 1, 3, 1, 2]],
    // Every cell holds the pair, and pass holds a cell's index at every call too.
    ['scans one cell less each pass, on equal numbers', scanOneLess, [7, 7, 7, 7]],
  ];
  for (const [what, sortFile, values] of versions) {
    test(`a sort that ${what}: each call's left cell is the j that gdb reads`, async () => {
      const { recording } = await versionWork.sortNumbers({ program: 'Chosen_Order', files: { ...files, 'sorting/exchange_sort.cpp': sortFile },
        values, rule: 'growing_rule' });
      const indices = gdbIndices(sortFile, values, call);
      assert.ok(indices.length > values.length, `gdb stopped ${indices.length} times`);
      assert.deepEqual(recording.steps.map((step) => step.position), indices);
    });
  }
});

describe('the build\'s check of the exercises', () => {
  // A reference always agrees with itself: what fails it is a run that
  // does not finish, here the negation of -2147483648 in 32 bits.
  test('refuses an exercise whose reference fails its own check, by its file\'s name, and writes nothing', () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'exercises-'));
    const exercise = JSON.parse(textOf('by_absolute_value.json'));
    exercise.reference = exercise.reference.replace('const std::int64_t wide = value;', 'const std::int32_t wide = value;');
    fs.writeFileSync(path.join(folder, 'careless_teacher.json'), JSON.stringify(exercise));
    const output = path.join(folder, 'exercises.json');
    let said = '';
    try {
      execFileSync(process.execPath, [path.join(web, 'tools', 'check_exercises.js'), folder, siteDir, output], { stdio: 'pipe' });
    } catch (failed) {
      said = failed.stderr.toString();
    }
    assert.match(said, /careless_teacher\.json is refused: its reference does not pass its own check\. The exercise's own reference did not pass on the numbers 1 -2147483648 2147483647 -1: Undefined behaviour in by_magnitude\(1, -2147483648\)/);
    assert.equal(fs.existsSync(output), false);
    fs.rmSync(folder, { recursive: true });
  });
});
