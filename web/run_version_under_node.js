#!/usr/bin/env node
// Runs a version of a program as the page runs a learner's version (the
// module that web/tools/compile_versions.js links, as the page links one),
// with the page's own code: each run starts afresh on all the input read so
// far and stops at the read that finds no more; once more comes, it runs
// again, and only what goes beyond what was written before is written.
//
//   web/run_version_under_node.js build/web/versions/Chosen_Order.wasm
//
// Standard input is read only when the program wants more, so that a
// program that stops reading leaves the rest unread. A failed write reaches
// the program as its WASI errno; the exit status is the program's. With
// DEMOS_PROGRAM_LAUNCHER set to this file, the end-to-end suite runs every
// program this way.
import fs from 'node:fs';
import path from 'node:path';
import { wasi as codes } from '@bjorn3/browser_wasi_shim';
import { createVersionSession } from './page/worker/version_session.js';
import { functionNamesOf, sectionsOf } from './page/worker/wasm_reader.js';

const moduleFile = process.argv[2];
if (!moduleFile) {
  console.error('usage: run_version_under_node.js PROGRAM.wasm');
  process.exit(2);
}
const name = path.basename(moduleFile, '.wasm');

// The system's errors as WASI numbers them; any other is an I/O error.
const errnos = { ENOSPC: codes.ERRNO_NOSPC, EPIPE: codes.ERRNO_PIPE, EBADF: codes.ERRNO_BADF };

function writeAll(fd, bytes) {
  let done = 0;
  while (done < bytes.length) {
    try {
      done += fs.writeSync(fd, bytes, done, bytes.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') return errnos[error.code] ?? codes.ERRNO_IO;
    }
  }
  return codes.ERRNO_SUCCESS;
}

// The next chunk of standard input, once there is one, or null at its end.
const nextChunk = () => new Promise((resolve) => {
  const done = (chunk) => {
    process.stdin.off('readable', readable);
    process.stdin.off('end', end);
    resolve(chunk);
  };
  const readable = () => {
    const chunk = process.stdin.read();
    if (chunk !== null) done(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.length));
  };
  const end = () => done(null);
  process.stdin.on('readable', readable);
  process.stdin.on('end', end);
  // The interface has no way to carry a read error; it ends the input.
  process.stdin.once('error', end);
  if (process.stdin.readableEnded) end();
  else readable();
});

const bytes = new Uint8Array(fs.readFileSync(moduleFile));
// The console here is the terminal's own: only the page's needs a limit.
const session = createVersionSession(new WebAssembly.Module(bytes), {
  names: functionNamesOf(bytes, sectionsOf(bytes)), sources: {}, output: writeAll, limit: Infinity,
});
let run = session.run();
while (run.waiting) {
  const chunk = await nextChunk();
  run = chunk ? session.send(chunk) : session.end(new Uint8Array(0));
}
if (run.stop) {
  fs.writeSync(2, `${name}: stopped: ${run.stop.words}\n`);
  process.exit(1);
}
process.exit(run.exitStatus ?? 1);
