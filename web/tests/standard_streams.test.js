// The write half of Module.standardStreams, which the page and
// run_waiting_under_node.js hand to a program: a write that throws fails
// in the program with the errno of the system error it carries, and with EIO
// when it carries none. Run on the built programs, so that a name the Closure
// compiler renamed in standard_streams.js shows here as a lost error.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { siteDir } = require('./site_server');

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
    const file = path.join(siteDir, 'Fixed_Order.js');
    let standardError = '';
    const program = await require(file)({
      noInitialRun: true,
      wasmBinary: fs.readFileSync(file.replace(/\.js$/, '.wasm')),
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
    // main alone: exit would end node under the test.
    const returned = await program.ccall('main', 'number', [], [], { async: true });
    assert.equal(standardError, `Fixed_Order: write error: ${message}\n`);
    assert.equal(returned, 1);
  });
}
