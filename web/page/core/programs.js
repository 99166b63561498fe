// The compiled programs: each comes from the build as NAME.js, Emscripten's
// factory, and NAME.wasm. The module is compiled once; every run, and every
// sort of the learner's own numbers, instantiates it afresh.

/**
 * An instance of a program, as Emscripten's factory makes it: its Module
 * object, with the exports and the runtime methods the page calls.
 * @typedef {any} EmscriptenProgram
 *
 * The page's view of a program's run before main starts: prepare sees its
 * imports, attach its instance (see call_recorder.js).
 * @typedef {{ prepare: (imports: WebAssembly.Imports) => WebAssembly.Imports,
 *   attach: (instance: WebAssembly.Instance) => void }} RunWatch
 *
 * A fresh instance in which the page calls the program's functions itself;
 * stackAlloc, where given, makes room on its stack (else its export does).
 * @typedef {{ instance: WebAssembly.Instance, compiled: WebAssembly.Module,
 *   stackAlloc?: (bytes: number) => number }} BareInstance
 */

// Emscripten 3.1.6 writes the factory as a classic script (its ES module
// output cannot run under node, where the same file must run as a console
// program), which defines one variable of the program's name. Evaluated in
// a function of its own, it defines nothing else anywhere, and the same
// code works in a page and in a Worker.
function factoryOf(name, code) {
  // eslint-disable-next-line no-new-func -- the factory is the site's own script, see above
  return new Function(`${code}\nreturn ${name};\n//# sourceURL=${name}.js`)();
}

/**
 * Starts an instance of a program, main not yet called, made of the compiled
 * module; resolves once it stands, or rejects with what stopped it.
 * Emscripten's exit throws its ExitStatus rather than end the process, so
 * that the caller hears the status wherever the program runs.
 * @param {(options: object) => Promise<EmscriptenProgram>} factory
 * @param {WebAssembly.Module} compiled
 * @param {object} options given to the factory: standardStreams, where the program writes and reads
 * @param {RunWatch} [watch]
 * @returns {Promise<EmscriptenProgram>}
 */
export function startProgram(factory, compiled, options, watch) {
  return new Promise((resolve, reject) => {
    factory({
      noInitialRun: true,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, watch ? watch.prepare(imports) : imports).then((instance) => {
          if (watch) watch.attach(instance);
          receive(instance, compiled);
        }, reject);
        return {};
      },
      print() {},
      printErr() {},
      quit(status, thrown) { throw thrown; },
      ...options,
    }).then(resolve, reject);
  });
}

/**
 * Runs main to its end and resolves to the program's exit status: what main
 * returned, handed to exit as a native program's is, or what exit was called
 * with. Anything else that stops it (a trap) is thrown. The read may wait
 * for the person, so main is called asynchronously.
 * @param {EmscriptenProgram} program
 * @returns {Promise<number>}
 */
export async function runMain(program) {
  try {
    program._exit(await program.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true }));
  } catch (error) {
    if (error && /** @type {Error} */ (error).name === 'ExitStatus') return /** @type {{ status: number }} */ (error).status;
    throw error;
  }
  throw new Error('exit returned');
}

/**
 * The site's programs, from its files.
 * @param {import('./site_files.js').SiteFiles} files
 */
export function createPrograms(files) {
  const factories = new Map();
  /** @type {Promise<{ [program: string]: any } | null> | null} */
  let watchedLinesFile = null;

  /** @returns {Promise<(options: object) => Promise<EmscriptenProgram>>} */
  function factory(name) {
    if (!factories.has(name)) {
      factories.set(name, files.programFactory ? files.programFactory(name)
        : files.text(`${name}.js`).then((code) => factoryOf(name, code)));
    }
    return factories.get(name);
  }

  return {
    factory,
    /** @returns {Promise<WebAssembly.Module>} */
    module: (name) => files.wasm(`${name}.wasm`),
    /**
     * A fresh instance of the program, never started, whose streams are
     * empty.
     * @returns {Promise<BareInstance>}
     */
    async freshInstance(name) {
      const [made, compiled] = await Promise.all([factory(name), files.wasm(`${name}.wasm`)]);
      /** @type {WebAssembly.Instance[]} */
      const instances = [];
      await startProgram(made, compiled, {
        standardStreams: { write() {}, read() { return new Uint8Array(0); } },
      }, { prepare: (imports) => imports, attach(started) { instances.push(started); } });
      return { instance: instances[0], compiled };
    },
    /**
     * Where the views mark the source, by program: the lines that the build
     * found, or null where the site has none.
     * @returns {Promise<{ [program: string]: any } | null>}
     */
    watchedLines() {
      watchedLinesFile ??= files.json('watched_lines.json').catch(() => null);
      return watchedLinesFile;
    },
  };
}
