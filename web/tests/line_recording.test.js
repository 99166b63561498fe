// The line recorder's bounds, under node: a version whose main turns a
// loop a million times, compiled for the line view by the page's Clang and
// run as the Worker runs it, keeps the first 100,000 events and counts the
// rest; what it keeps is what a recording without the cap holds first, and
// it stays within a few MB. The run with the hook is timed against the same
// version's run without it. A run that stops keeps its lines up to the stop.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { pageModule as load, siteVersionParts } from './built_site.js';
import { siteDir } from './site_server.js';
import { sampleData } from './documented_sort.js';

const programs = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));
const files = Object.fromEntries(programs.Chosen_Order.map((file) => [file, fs.readFileSync(path.join(siteDir, 'source', file), 'utf8')]));
const mainFile = 'sorting/chosen_order.cpp';
const turns = 1_000_000;
// The loop before the prompt: each turn runs its body's line and then the for's increment.
const looped = files[mainFile].replace('    std::array working_data = sample_data;\n',
  `    std::array working_data = sample_data;\n    int total = 0;\n    for (int i = 0; i < ${turns}; ++i) {\n        total += i & 1;\n    }\n`);

const bodyLine = looped.split('\n').findIndex((line) => line.includes('total += i & 1;')) + 1;

const bytesOf = (recording) => ['sites', 'depths', 'bases', 'changeStarts', 'changes', 'written']
  .reduce((sum, name) => sum + recording[name].byteLength, 0);

describe('a line recording of a loop of a million turns', () => {
  let compiler;
  let recorder;
  let wasmReader;
  let version;
  before(async () => {
    const { createVersionCompiler } = await load('worker/version_compiler.js');
    recorder = await load('worker/line_recorder.js');
    wasmReader = await load('worker/wasm_reader.js');
    compiler = createVersionCompiler(siteVersionParts());
    assert.notEqual(looped, files[mainFile]);
    version = { ...files, [mainFile]: looped };
  });

  const record = async (made, cap) => recorder.recordLines(await WebAssembly.compile(made.wasm), {
    map: made.lineMap, input: new TextEncoder().encode('2\n'), ended: true, sources: version, codeLines: made.codeLines, cap,
    names: wasmReader.functionNamesOf(made.wasm, wasmReader.sectionsOf(made.wasm)),
  });

  test('the first 100,000 events are kept, every one counted, in a few MB', async (t) => {
    const made = await compiler.compile({ files: version, originals: files, lines: true });
    assert.ok(made.wasm, made.problem ?? made.diagnostics);
    const started = performance.now();
    const capped = await record(made, recorder.lineStepCap);
    const cappedTime = performance.now() - started;
    const whole = await record(made, Infinity);
    assert.equal(capped.run.exitStatus, 0);
    assert.equal(capped.recording.sites.length, recorder.lineStepCap);
    assert.ok(whole.recording.total > 2 * turns, `${whole.recording.total} events`);
    assert.equal(capped.recording.total, whole.recording.total);
    assert.equal(whole.recording.sites.length, whole.recording.total);
    for (const name of ['sites', 'depths', 'bases', 'written']) {
      assert.deepEqual(capped.recording[name], whole.recording[name].slice(0, recorder.lineStepCap), name);
    }
    assert.deepEqual(capped.recording.changes, whole.recording.changes.slice(0, capped.recording.changes.length));
    assert.equal(capped.recording.output, whole.recording.output);
    // A step far in is rebuilt from the words kept: after the copy, the
    // total's declaration and the for's start, each turn k is its body's
    // line (event 3 + 2k, with i = k and total the odd numbers below k)
    // and then the increment's.
    const { framesAt, integerValue } = await load('core/line_steps.js');
    for (const event of [99_999, 5_001, 99_997, 8_193]) {
      const [frame] = framesAt(capped.recording, event);
      const turn = (event - 3) / 2;
      const value = (name) => integerValue(/** @type {any} */ (frame.variables.find((variable) => variable.name === name)));
      assert.deepEqual({ line: frame.line, i: value('i'), total: value('total') }, { line: bodyLine, i: turn, total: Math.floor(turn / 2) }, `event ${event}`);
    }
    const bytes = bytesOf(capped.recording);
    assert.ok(bytes < 4 * 1024 * 1024, `${bytes} bytes`);

    // The same version without the hook, metered alike.
    const plain = await compiler.compile({ files: version, originals: files });
    const module = await WebAssembly.compile(plain.wasm);
    const { runVersion } = await load('worker/version_run.js');
    const plainStarted = performance.now();
    runVersion(module, { input: new TextEncoder().encode('2\n'), ended: true, write: () => 0, names: new Map(), sources: version });
    const plainTime = performance.now() - plainStarted;
    t.diagnostic(`${capped.recording.total} events, ${capped.recording.sites.length} kept in ${bytes} bytes; `
      + `the run with the hook took ${cappedTime.toFixed(0)} ms, without it ${plainTime.toFixed(0)} ms`);
  });

  test('a run that stops keeps its lines up to the stop, the last the line where it stopped', async () => {
    // The rule divides by its two values' difference less that of the first pair the sort compares, which stops it.
    const sortFile = 'sorting/exchange_sort.cpp';
    const divisor = `right - left - ${sampleData[1] - sampleData[0]}`;
    const divided = files[sortFile].replace('return right > left ? 1 : 0;', `return (right > left ? 1 : 0) + 1 / (${divisor});`);
    assert.notEqual(divided, files[sortFile]);
    const stopping = { ...files, [sortFile]: divided };
    const made = await compiler.compile({ files: stopping, originals: files, lines: true });
    assert.ok(made.wasm, made.problem ?? made.diagnostics);
    const { recording, run } = recorder.recordLines(await WebAssembly.compile(made.wasm), {
      map: made.lineMap, input: new TextEncoder().encode('2\n'), ended: true, sources: stopping, codeLines: made.codeLines,
      names: wasmReader.functionNamesOf(made.wasm, wasmReader.sectionsOf(made.wasm)),
    });
    assert.equal(run.stop?.kind, 'undefined', JSON.stringify(run.stop));
    const last = made.lineMap.sites[recording.sites.at(-1)];
    const ruleLine = divided.split('\n').findIndex((line) => line.includes(divisor)) + 1;
    assert.deepEqual({ file: last.file, line: last.line }, { file: sortFile, line: ruleLine });
    assert.deepEqual(run.stop.place && { file: run.stop.place.file, line: run.stop.place.line }, { file: sortFile, line: ruleLine });
    // The values at the stop: the first pair that the sort compares.
    const { framesAt, integerValue } = await load('core/line_steps.js');
    const frames = framesAt(recording, recording.sites.length - 1);
    const rule = frames.at(-1);
    const value = (name) => integerValue(/** @type {any} */ (rule.variables.find((variable) => variable.name === name)));
    assert.equal(rule.function, 'decreasing_rule');
    assert.deepEqual([value('left'), value('right')], sampleData.slice(0, 2));
    assert.equal(recording.total, recording.sites.length);
  });
});
