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

// Everything a tool writes to a stream, as bytes, kept in the pieces it
// wrote them in until they are asked for.
function byteCollector() {
  const pieces = [];
  return {
    write(bytes) { if (bytes) pieces.push(bytes); },
    bytes() {
      const whole = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
      let at = 0;
      for (const piece of pieces) {
        whole.set(piece, at);
        at += piece.length;
      }
      return whole;
    },
  };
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
 * @param {any} tools
 * @param {string} step
 * @param {string[]} command
 * @param {{ [file: string]: string | Uint8Array }} inputs
 * @param {{ [step: string]: number }} timings
 * @param {string | null} [streamed]
 * @returns {Promise<{ outputs: { [file: string]: Uint8Array } | null, diagnostics: string }>}
 */
export async function runTool(tools, step, command, inputs, timings, streamed = null) {
  const started = performance.now();
  const stderr = collector();
  const stdout = byteCollector();
  const run = streamed === null ? command : command.map((argument, index) => (command[index - 1] === '-o' && argument === streamed ? '-' : argument));
  try {
    const outputs = await tools.runLLVM(run, inputs, { stdout: stdout.write, stderr: stderr.write });
    if (streamed !== null) outputs[streamed] = stdout.bytes();
    return { outputs, diagnostics: stderr.text };
  } catch (failure) {
    // A tool that exits with a status of its own has said why, on stderr.
    if (typeof (/** @type {{ code?: unknown }} */ (failure)).code === 'number') return { outputs: null, diagnostics: stderr.text };
    throw failure;
  } finally {
    timings[step] = performance.now() - started;
  }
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
