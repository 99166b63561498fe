// The standard streams of one run in the page, as standard_streams.js (the
// library linked into each program) asks for them as
// Module.standardStreams: what the program writes goes to onOutput as text,
// and its reads take the lines that the person sent, or wait for the next.
// Once stopped, the run writes nothing more and its reads never return.

const encoder = new TextEncoder();

/**
 * @typedef {ReturnType<typeof createRunStreams>} RunStreams
 */

/**
 * @param {(text: string, fd: number) => void} onOutput hears each write to
 *   standard output (fd 1) or standard error (2), as text
 */
export function createRunStreams(onOutput) {
  /** @type {Uint8Array[]} */
  const lines = [];
  /** @type {{ [fd: number]: TextDecoder }} */
  const decoders = { 1: new TextDecoder(), 2: new TextDecoder() };
  /** @type {((bytes: Uint8Array) => void) | null} */
  let waiting = null;
  let endOfInput = false;
  let stopped = false;
  let output = '';

  // Hands bytes to the program's read, or keeps them for its next read.
  function send(bytes) {
    if (waiting) {
      const wake = waiting;
      waiting = null;
      wake(bytes);
    } else {
      lines.push(bytes);
    }
  }

  return {
    standardStreams: {
      write(fd, bytes) {
        if (stopped) return;
        const text = decoders[fd].decode(bytes, { stream: true });
        if (fd === 1) output += text;
        onOutput(text, fd);
      },
      // Bytes at once when a line is at hand, else a promise of the next.
      read() {
        if (stopped) return new Promise(() => {});
        if (lines.length) return lines.shift();
        if (endOfInput) return new Uint8Array(0);
        return new Promise((resolve) => { waiting = resolve; });
      },
    },
    get endOfInput() { return endOfInput; },
    // What the program wrote to standard output so far.
    get output() { return output; },
    sendLine(text) {
      if (stopped || endOfInput) return;
      send(encoder.encode(text));
    },
    // As at a terminal, what was typed goes first, without a line end.
    sendEndOfInput(typed) {
      if (stopped || endOfInput) return;
      if (typed) send(encoder.encode(typed));
      endOfInput = true;
      if (waiting) send(new Uint8Array(0));
    },
    stop() { stopped = true; },
  };
}
