// Clang and LLD, built to WebAssembly (@yowasp/clang), as the rule compiler
// runs them: fetched and compiled once, the driver asked once for the
// commands it would run, and each tool then run directly, as each run of a
// tool here starts the whole of LLVM afresh. No DOM and no global of the
// page: it runs in the learner's Worker, and under node in the tests.

const decoder = new TextDecoder();

/** Everything a tool writes to a stream, as text. */
export function collector() {
  let text = '';
  return {
    write(bytes) { if (bytes) text += decoder.decode(bytes, { stream: true }); },
    get text() { return text; },
  };
}

// One command of the driver's -### listing, as its arguments.
function unquoted(line) {
  return Array.from(line.matchAll(/ "((?:[^"\\]|\\.)*)"/g), (match) => match[1].replace(/\\(.)/g, '$1'));
}

/**
 * The toolchain, loaded: tools.runLLVM runs one tool; commandsOf asks the
 * driver for the commands that `clang++ ARGS` would run (the driver looks
 * for its input, given empty here).
 * @param {() => Promise<any>} toolchain resolves to { runClang, runLLVM }
 * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} onProgress
 * @param {boolean} [countsFetch] whether the toolchain's own count of the bytes it fetched is told:
 *   not where the fetch it is given counts them itself, on the wire
 */
export async function loadTools(toolchain, onProgress, countsFetch = true) {
  const tools = await toolchain();
  await tools.runClang(null, {}, {
    fetchProgress: ({ doneLength, totalLength }) => {
      if (countsFetch) onProgress({ stage: 'fetch', done: doneLength, total: totalLength });
    },
  });
  onProgress({ stage: 'compile', done: 0, total: 1 });
  /**
   * @param {string[]} inputs the files the driver looks for
   * @param {string[]} args
   * @returns {Promise<string[][]>}
   */
  async function commandsOf(inputs, args) {
    const said = collector();
    const files = Object.fromEntries(inputs.map((input) => [input, '']));
    await tools.runLLVM(['clang++', '-###', ...args], files, { stdout: said.write, stderr: said.write });
    return said.text.split('\n').filter((line) => line.startsWith(' "')).map(unquoted)
      .map((command) => (command[0] === '' ? command.slice(1) : command));
  }
  return { tools, commandsOf };
}

// Everything a tool writes to a stream, as bytes, copied as they come into
// room that doubles when full: Clang writes millions of pieces of a few
// bytes, each of which kept would cost more than its bytes.
function byteCollector() {
  let room = new Uint8Array(64 * 1024);
  let length = 0;
  return {
    write(bytes) {
      if (!bytes) return;
      if (length + bytes.length > room.length) {
        const larger = new Uint8Array(Math.max(2 * room.length, length + bytes.length));
        larger.set(room.subarray(0, length));
        room = larger;
      }
      room.set(bytes, length);
      length += bytes.length;
    },
    bytes: () => room.slice(0, length),
  };
}

// Clang writes its output unbuffered, a byte or two a write: LLVM sizes a
// stream's buffer by the block size that fstat tells, which WASI does not
// tell. Each write crossed the toolchain's JS glue, which copies the bytes
// and keeps a task record (and under node reads process.env at each of its
// five log calls): for 10,000 statements, 11.6 million writes and 90 % of
// Clang's time. So the
// compiler's own module is given, in place of the glue's fd_write, one
// that takes what it writes to its standard output straight from its
// memory. The toolchain's instantiate reads WebAssembly.instantiate once,
// when the run begins, before its first await: the standard one is back
// before anything else in the Worker runs. Where the toolchain no longer
// reads it so, its own fd_write writes, only slower.
const standardOutput = 1;

/**
 * tools.runLLVM(command, inputs, options), where what the compiler writes to
 * its standard output goes to stdout without the glue: as a view of the
 * compiler's memory, to be copied before stdout returns.
 * @param {any} tools
 * @param {string[]} command
 * @param {{ [file: string]: string | Uint8Array }} inputs
 * @param {{ stdout: (bytes: Uint8Array) => void, stderr: (bytes: Uint8Array | null) => void }} streams
 */
export function runWithDirectOutput(tools, command, inputs, { stdout, stderr }) {
  const standardInstantiate = WebAssembly.instantiate;
  /** @type {(module: any, imports?: any) => Promise<any>} */
  const direct = async (module, imports) => {
    const system = imports?.wasi_snapshot_preview1;
    if (!system?.fd_write) return standardInstantiate(module, imports);
    /** @type {WebAssembly.Memory | null} */
    let memory = null;
    const fdWrite = (fd, vectors, vectorCount, written) => {
      if (fd !== standardOutput || !memory) return system.fd_write(fd, vectors, vectorCount, written);
      const view = new DataView(memory.buffer);
      let total = 0;
      for (let each = 0; each < vectorCount; each++) {
        const start = view.getUint32(vectors + 8 * each, true);
        const length = view.getUint32(vectors + 8 * each + 4, true);
        stdout(new Uint8Array(memory.buffer, start, length));
        total += length;
      }
      view.setUint32(written, total, true);
      return 0;
    };
    const instance = await standardInstantiate(module, { ...imports, wasi_snapshot_preview1: { ...system, fd_write: fdWrite } });
    memory = /** @type {any} */ (instance).exports.memory ?? null;
    return instance;
  };
  WebAssembly.instantiate = /** @type {any} */ (direct);
  try {
    return tools.runLLVM(command, inputs, { stdout, stderr });
  } finally {
    WebAssembly.instantiate = standardInstantiate;
  }
}

/**
 * Runs one command on the files given; resolves to what it wrote (null
 * where it exited with a status of its own) and what it said on its
 * standard error. timings[step] is set to how long it took, in ms.
 * Where streamed names the file that the command's -o names, the command
 * writes it to its standard output instead, and it comes back under its
 * name: the compiler's file system copies the whole file at each write,
 * and Clang writes its text a few bytes at a time, so that a file of
 * megabytes written there takes minutes, and one on the standard output
 * as long as its bytes.
 * A tool whose own code traps is run once more, afresh: WebKitGTK now and
 * then traps inside Clang (out of bounds, unreachable) in a command that
 * runs to its end when run again. A second trap rejects with words that
 * name the step; where trapsOnce, the first trap is the caller's to meet.
 * @param {any} tools
 * @param {string} step
 * @param {string[]} command
 * @param {{ [file: string]: string | Uint8Array }} inputs
 * @param {{ [step: string]: number }} timings
 * @param {string | null} [streamed]
 * @param {{ trapsOnce?: boolean }} [options]
 * @returns {Promise<{ outputs: { [file: string]: Uint8Array } | null, diagnostics: string }>}
 */
export async function runTool(tools, step, command, inputs, timings, streamed = null, { trapsOnce = false } = {}) {
  const started = performance.now();
  const run = streamed === null ? command : command.map((argument, index) => (command[index - 1] === '-o' && argument === streamed ? '-' : argument));
  try {
    for (let attempt = 1; ; attempt++) {
      const stderr = collector();
      const stdout = byteCollector();
      try {
        const outputs = await runWithDirectOutput(tools, run, inputs, { stdout: stdout.write, stderr: stderr.write });
        if (streamed !== null) outputs[streamed] = stdout.bytes();
        return { outputs, diagnostics: stderr.text };
      } catch (failure) {
        // A tool that exits with a status of its own has said why, on stderr.
        if (typeof (/** @type {{ code?: unknown }} */ (failure)).code === 'number') return { outputs: null, diagnostics: stderr.text };
        if (!(failure instanceof WebAssembly.RuntimeError) || trapsOnce) throw failure;
        if (attempt === 2) throw new Error(toolTrapWords(step, failure), { cause: failure });
      }
    }
  } finally {
    timings[step] = performance.now() - started;
  }
}

/**
 * The sentence for a tool that trapped twice at the step: the engine's own
 * words, without the name of the glue's function that it adds in WebKit.
 * @param {string} step
 * @param {Error} trap
 */
export function toolTrapWords(step, trap) {
  const engineSaid = trap.message.replace(/\s*\(evaluating '[^']*'\)$/, '');
  return `the compiler itself failed twice at its step "${step}" (the engine said: ${engineSaid}). `
    + 'That is a fault of the compiler or of this browser, not of your code: run it again, or reload the page.';
}

// The backend's pass that turns irreducible control flow into loops costs
// the square of a function's blocks: for a loop body of 10,000 statements,
// 98 % of the object's time (542 s here; 105 s for native clang++ 14).
// C++ makes such flow only by goto or by a switch's labels; where no file
// given to the command writes either, the pass is left out, and where the
// backend meets such flow all the same, its own check that the blocks are
// sorted stops it, and the command runs again with the pass.
const irreducibleFixLeftOut = ['-mllvm', '-wasm-disable-fix-irreducible-control-flow-pass'];

/**
 * runTool for a command of Clang's that makes an object: the pass that
 * fixes irreducible control flow is left out where no text of the files
 * writes goto or switch, and put back where the backend still meets such
 * flow.
 * @param {any} tools
 * @param {string} step
 * @param {string[]} command a command of `clang -cc1`
 * @param {{ [file: string]: string | Uint8Array }} inputs
 * @param {{ [step: string]: number }} timings
 * @param {string} streamed
 * @param {string[]} texts the source the object is made of, with what it includes
 */
export async function runBackend(tools, step, command, inputs, timings, streamed, texts) {
  if (command[1] === '-cc1' && !texts.some((text) => /\b(?:goto|switch)\b/.test(text))) {
    try {
      return await runTool(tools, step, [...command.slice(0, 2), ...irreducibleFixLeftOut, ...command.slice(2)], inputs, timings, streamed, { trapsOnce: true });
    } catch (failure) {
      if (!(failure instanceof WebAssembly.RuntimeError)) throw failure;
    }
  }
  return runTool(tools, step, command, inputs, timings, streamed);
}

/**
 * What work gives, timings[step] set to how long it took, in ms: the
 * steps of a compile that are the page's own, beside the tools'.
 * @template T
 * @param {{ [step: string]: number }} timings
 * @param {string} step
 * @param {() => T} work
 * @returns {T}
 */
export function timed(timings, step, work) {
  const started = performance.now();
  try {
    return work();
  } finally {
    timings[step] = performance.now() - started;
  }
}

/**
 * The command with each of the given arguments in place of another.
 * @param {string[]} command
 * @param {{ [argument: string]: string }} renamed
 */
export function renamedIn(command, renamed) {
  return command.map((argument) => renamed[argument] ?? argument);
}
