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

/**
 * Runs one command on the files given; resolves to what it wrote (null
 * where it exited with a status of its own) and what it said on its
 * standard error. timings[step] is set to how long it took, in ms.
 * @returns {Promise<{ outputs: { [file: string]: Uint8Array } | null, diagnostics: string }>}
 */
export async function runTool(tools, step, command, inputs, timings) {
  const started = performance.now();
  const stderr = collector();
  try {
    return { outputs: await tools.runLLVM(command, inputs, { stderr: stderr.write }), diagnostics: stderr.text };
  } catch (failure) {
    // A tool that exits with a status of its own has said why, on stderr.
    if (typeof (/** @type {{ code?: unknown }} */ (failure)).code === 'number') return { outputs: null, diagnostics: stderr.text };
    throw failure;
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
