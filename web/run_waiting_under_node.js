#!/usr/bin/env node
// Runs a program of the web build under node the way its page does, so that
// its reads really wait: run_under_node.js answers each read at once from the
// console, and then Asyncify never unwinds the stack, so a build that cannot
// wait would pass there. Here the program gets Module.standardStreams, as
// page/run_streams.js hands it over, whose read() always answers on a later
// turn of the event loop, and main is called asynchronously, as the page
// calls it.
//
//   web/run_waiting_under_node.js build/web/site/Chosen_Order.js
//
// Standard output and standard error are the console's own, and a failed
// write reaches the program as the errno that the system gave; the exit
// status is the program's. With DEMOS_PROGRAM_LAUNCHER set to this file,
// the end-to-end suite runs every program this way.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { runMain, startProgram } from './page/core/programs.js';

// The program is Emscripten's factory, a CommonJS file.
const require = createRequire(import.meta.url);

const programFile = process.argv[2];
if (!programFile) {
  console.error('usage: run_waiting_under_node.js PROGRAM.js');
  process.exit(2);
}
const name = path.basename(programFile, '.js');

// Standard input is read only when the program asks, so that a program that
// stops reading leaves the rest unread, as natively.
const input = process.stdin;
let inputEnded = false;
let wakeReader = null;
function wake() {
  const resolve = wakeReader;
  wakeReader = null;
  if (resolve) resolve();
}
input.on('readable', wake);
input.on('end', () => { inputEnded = true; wake(); });
// The interface has no way to carry a read error; it ends the input.
input.on('error', () => { inputEnded = true; wake(); });

async function nextChunk() {
  for (;;) {
    const chunk = input.read();
    if (chunk !== null) return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.length);
    if (inputEnded) return new Uint8Array(0);
    await new Promise((resolve) => { wakeReader = resolve; });
  }
}

const laterTurn = () => new Promise((resolve) => { setImmediate(resolve); });

const standardStreams = {
  // A failed write throws the system's error, which standard_streams.js turns
  // into its errno, as it does for its own writes under node.
  write(fd, bytes) {
    let done = 0;
    while (done < bytes.length) {
      try {
        done += fs.writeSync(fd, bytes, done, bytes.length - done);
      } catch (error) {
        if (error.code !== 'EAGAIN') throw error;
      }
    }
    return 0;
  },
  read() {
    return laterTurn().then(nextChunk);
  },
};

let exited = false;
// Should the event loop run dry with the program still inside main, as when
// a read's answer never resumes it, node would end with status 0.
process.on('exit', () => {
  if (!exited) {
    fs.writeSync(2, `${name}: stopped inside main, waiting for nothing\n`);
    process.exitCode = 1;
  }
});

async function main() {
  const compiled = await WebAssembly.compile(fs.readFileSync(programFile.replace(/\.js$/, '.wasm')));
  return runMain(await startProgram(require(path.resolve(programFile)), compiled, { standardStreams }));
}

main().then((status) => {
  exited = true;
  process.exit(status);
}, (error) => {
  exited = true;
  fs.writeSync(2, `${name}: stopped: ${error && error.stack ? error.stack : error}\n`);
  process.exit(1);
});
