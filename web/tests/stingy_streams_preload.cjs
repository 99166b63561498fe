// Loaded with `node --require`, which takes CommonJS, before a program of
// the web build, so that the console's streams behave as a busy pipe or
// terminal may: fs.writeSync takes at most a few bytes of each write on the
// standard streams, and fs.readSync hands over at most a few bytes of each
// read, and now and then either throws EAGAIN instead. The sizes follow a
// fixed sequence, so that a failure repeats. Should STINGY_STREAMS_REPORT
// name a file, what was done is written there as JSON at exit, so a test
// can tell that the program's I/O really came this way.
'use strict';

const fs = require('node:fs');

const originalWriteSync = fs.writeSync;
const originalReadSync = fs.readSync;
const standardStreams = new Set([0, 1, 2]);
const done = { shortWrites: 0, writeAgains: 0, shortReads: 0, readAgains: 0 };

// A write takes 1 to 7 bytes, a read gives 1 or 2 (so even a one-line answer
// comes in parts); the first read and every fourth, and every fifth write,
// are refused.
function allowances(sizes, refused) {
  let calls = 0;
  return () => {
    calls += 1;
    return refused(calls) ? 0 : sizes[calls % sizes.length];
  };
}
const nextWriteAllowance = allowances([3, 1, 7, 2, 5, 4, 6], (call) => call % 5 === 0);
const nextReadAllowance = allowances([1, 1, 2], (call) => call % 4 === 1);

function tryAgain(syscall) {
  return Object.assign(new Error(`EAGAIN: resource temporarily unavailable, ${syscall}`),
    { code: 'EAGAIN', errno: -11, syscall });
}

fs.writeSync = function stingyWriteSync(fd, buffer, offset, length, position) {
  if (!standardStreams.has(fd) || typeof buffer === 'string') {
    return originalWriteSync.apply(fs, arguments);
  }
  const start = offset === undefined ? 0 : offset;
  const wanted = length === undefined ? buffer.byteLength - start : length;
  const allowance = nextWriteAllowance();
  if (allowance === 0) {
    done.writeAgains += 1;
    throw tryAgain('write');
  }
  if (allowance < wanted) done.shortWrites += 1;
  return originalWriteSync.call(fs, fd, buffer, start, Math.min(wanted, allowance), position);
};

fs.readSync = function stingyReadSync(fd, buffer, offset, length, position) {
  if (!standardStreams.has(fd) || typeof offset !== 'number' || typeof length !== 'number') {
    return originalReadSync.apply(fs, arguments);
  }
  const allowance = nextReadAllowance();
  if (allowance === 0) {
    done.readAgains += 1;
    throw tryAgain('read');
  }
  const read = originalReadSync.call(fs, fd, buffer, offset, Math.min(length, allowance), position);
  if (read === allowance && allowance < length) done.shortReads += 1;
  return read;
};

const report = process.env.STINGY_STREAMS_REPORT;
if (report) {
  process.on('exit', () => { fs.writeFileSync(report, JSON.stringify(done)); });
}
