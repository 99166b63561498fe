// The write half of Module.standardStreams, which the page and
// run_waiting_under_node.js hand to a program: a write that throws fails
// in the program with the errno of the system error it carries, and with EIO
// when it carries none. Then the console's own streams under node, when they
// take or give only part of each write and read, or ask for it again. Run on
// the built programs, so that a name the Closure compiler renamed in
// standard_streams.js shows here as a lost error.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { siteDir } from './site_server.js';
import { builtPrograms, pageModule } from './built_site.js';

const testsDir = path.dirname(fileURLToPath(import.meta.url));
const decoder = new TextDecoder();

function systemError(code) {
  return Object.assign(new Error(code), { code });
}

const cases = [
  { thrown: systemError('ENOSPC'), message: 'No space left on device' },
  { thrown: systemError('EPIPE'), message: 'Broken pipe' },
  { thrown: new Error('not a system error'), message: 'I/O error' },
];

for (const { thrown, message } of cases) {
  test(`a write to standard output that throws ${thrown.code || 'without a code'} fails with "${message}"`, async () => {
    const { runMain, startProgram } = await pageModule('core/programs.js');
    const programs = await builtPrograms();
    let standardError = '';
    const program = await startProgram(await programs.factory('Fixed_Order'), await programs.module('Fixed_Order'), {
      standardStreams: {
        write(fd, bytes) {
          if (fd === 1) throw thrown;
          standardError += decoder.decode(bytes);
          return 0;
        },
        read() {
          return new Uint8Array(0);
        },
      },
    });
    const exitStatus = await runMain(program);
    assert.equal(standardError, `Fixed_Order: write error: ${message}\n`);
    assert.equal(exitStatus, 1);
  });
}

// Under node the program writes and reads with fs.writeSync and fs.readSync
// on the console's descriptors; stingy_streams_preload.cjs makes each take at
// most a few bytes, or throw EAGAIN, so what comes out must still be exactly
// what a plain run writes, neither repeated nor lost.
const stingyPreload = path.join(testsDir, 'stingy_streams_preload.cjs');

// Runs the program as `node PROGRAM.js`, after the given node options.
function runUnderNode(name, input, nodeOptions = [], env = {}) {
  const result = spawnSync(process.execPath, [...nodeOptions, path.join(siteDir, `${name}.js`)],
    { input, env: { ...process.env, ...env }, timeout: 30000 });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout.toString('latin1'), stderr: result.stderr.toString('latin1') };
}

// What each plain run must show, so that a run gone wrong in the same way
// with and without the preload does not pass.
const stingyCases = [
  { name: 'Chosen_Order', input: '2\n', stream: 'stdout', wrote: 'Elements of the data in decreasing order\n' },
  { name: 'Action_Table_Menu', input: '2 0 1 3\n', stream: 'stdout', wrote: 'You enter 1, this call function 2\n' },
  { name: 'Chosen_Order', input: 'two\n', stream: 'stderr', wrote: 'Chosen_Order: expected a number (1 or 2)\n' },
];

for (const { name, input, stream, wrote } of stingyCases) {
  test(`${name} answered ${JSON.stringify(input)} writes the same bytes when each write and read moves only a few bytes or meets EAGAIN`, () => {
    const plain = runUnderNode(name, input);
    assert.ok(plain[stream].includes(wrote), `a plain run wrote to ${stream}:\n${plain[stream]}`);
    const reportDir = fs.mkdtempSync(path.join(os.tmpdir(), 'stingy-streams-'));
    const report = path.join(reportDir, 'report.json');
    try {
      const stingy = runUnderNode(name, input, ['--require', stingyPreload], { STINGY_STREAMS_REPORT: report });
      assert.deepEqual(stingy, plain);
      const done = JSON.parse(fs.readFileSync(report, 'utf8'));
      for (const kind of ['shortWrites', 'writeAgains', 'shortReads', 'readAgains']) {
        assert.ok(done[kind] > 0, `no ${kind} happened: ${JSON.stringify(done)}`);
      }
    } finally {
      fs.rmSync(reportDir, { recursive: true, force: true });
    }
  });
}
