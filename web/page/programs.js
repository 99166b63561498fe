// The compiled programs: each comes from the build as NAME.js, Emscripten's
// factory, and NAME.wasm. The module is compiled once; every run, and every
// sort of the learner's own numbers, instantiates it afresh.
import * as siteFiles from './site_files.js';

const factories = new Map();

// Emscripten 3.1.6 writes the factory as a classic script (its ES module
// output cannot run under node, where the same file must run as a console
// program), which defines one variable of the program's name. Evaluated in
// a function of its own, it defines nothing else anywhere, and the same
// code works in a page and in a Worker.
export function loadFactory(name) {
  if (!factories.has(name)) {
    factories.set(name, siteFiles.text(`${name}.js`).then((code) =>
      new Function(`${code}\nreturn ${name};\n//# sourceURL=${name}.js`)()));
  }
  return factories.get(name);
}

export function compile(name) {
  return siteFiles.wasm(`${name}.wasm`);
}

// Resolves to an instance of the program that main has not started, made
// of the compiled module; watch, where given, sees its imports and its
// instance first (see call_recorder.js).
export function makeProgram(factory, compiled, options, watch) {
  return factory({
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, watch ? watch.prepare(imports) : imports).then((instance) => {
        if (watch) watch.attach(instance);
        receive(instance, compiled);
      });
      return {};
    },
    print() {},
    printErr() {},
    ...options,
  });
}

// A fresh instance of a program that is never started, in which the page
// calls the program's compiled functions itself.
export async function freshInstance(name) {
  const [factory, compiled] = await Promise.all([loadFactory(name), compile(name)]);
  let instance = null;
  await makeProgram(factory, compiled, {
    standardStreams: { write() {}, read() { return new Uint8Array(0); } },
  }, { prepare: (imports) => imports, attach(made) { instance = made; } });
  return { instance, compiled };
}

let watchedLinesFile = null;

// Where the views mark the source: the lines that the build found, or null
// where the site has none.
export function watchedLines() {
  if (!watchedLinesFile) {
    watchedLinesFile = siteFiles.json('watched_lines.json').catch(() => null);
  }
  return watchedLinesFile;
}
