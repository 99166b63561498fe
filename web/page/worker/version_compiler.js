// Compiles a learner's version of one of the site's programs, with the same
// Clang and LLD (@yowasp/clang) that compile the learner's rule, into a
// WASI command module: only the files that the learner changed, and those
// that include a header the learner changed, are compiled here; every other
// file's object was made at build time by the same compiler with the same
// flags (web/tools/compile_versions.js) and comes from the site. The module
// is linked with the guard that names undefined behaviour (rule_guard.cpp)
// and bounded by the step meter (step_meter.js), which the page sets before
// each run. No DOM and no global of the page: it runs in the learner's
// Worker, and under node in the tests and the build.
import { loadTools, runBackend, runTool, timed } from './clang_tools.js';
import { diagnosedPlaces, errorCountOf } from './clang_words.js';
import { meterRefusal, meterSteps } from './step_meter.js';
import { lineTable } from './dwarf_lines.js';
import { hookedVersion, lineHookKeeper } from './line_hooks.js';
import { leadingBlock, preambleFile, preambleHeader, preambleHolds, readAsWithout } from './preambles.js';
import { versionLimit } from '../core/shared_work.js';
import { cppName, definedFunctionSymbols } from './object_symbols.js';
import { linkStep, meterStep } from '../core/compile_steps.js';
import { withDigitGroups } from '../core/digit_groups.js';

/** The most memory that a version's module may grow to. */
export const versionMemoryLimit = 64 * 1024 * 1024;

/** The most bytes of a version's files, all together, that are compiled: as many as a link holds. */
export const versionSourceLimit = versionLimit;

// Every call through a function pointer stays one, so that the page can
// watch it in the table (the rules and actions leave the table once
// inlined, from -O1 on); undefined behaviour stops the program where the
// guard says why; libc++'s transitive includes are left out, without which
// <array> alone takes seconds here. The programs throw nothing, and the
// C++ library linked here has no throw. Debug information tells the line
// where a run stopped (dwarf_lines.js).
/** What each file of a version is compiled with, in the page and at build time. */
export const versionFlags = ['-std=c++20', '-O0', '-g', '-Wall', '-Wextra', '-fno-exceptions', '-fsanitize=undefined',
  '-D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES'];

// The table is exported, so that the page finds the functions in it by
// name (the name section stays); the stack pointer, so that the page can
// see where the stack stood.
const linkFlags = ['-Wl,--export-table', '-Wl,--export=__stack_pointer', `-Wl,--max-memory=${versionMemoryLimit}`];

const guardFile = 'rule_guard.o';
const moduleFile = 'version.wasm';

/** A file's name as it is compiled: its own, without its folder. */
export const compiledName = (path) => path.slice(path.lastIndexOf('/') + 1);

/** The object of a file's translation unit, as the build names it. */
export const objectName = (path) => `${compiledName(path).replace(/\.[^.]+$/, '')}.o`;

const isUnit = (path) => /\.(?:cpp|cc|cxx)$/.test(path);

// The headers that text includes by quotes, by their compiled names.
const quotedIncludes = (text) => Array.from(text.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm), (match) => compiledName(match[1]));

/**
 * The translation units that must be compiled afresh: those changed, and
 * those that include, at any depth, a changed header.
 * @param {{ [path: string]: string }} files every file of the version
 * @param {{ [path: string]: string }} originals the same files as the site has them
 * @returns {string[]} paths
 */
export function unitsToCompile(files, originals) {
  const byName = new Map(Object.keys(files).map((path) => [compiledName(path), path]));
  const changed = new Set(Object.keys(files).filter((path) => files[path] !== originals[path]));
  const reaches = (path, seen = new Set()) => {
    if (changed.has(path)) return true;
    seen.add(path);
    return quotedIncludes(files[path]).some((name) => {
      const included = byName.get(name);
      return included !== undefined && !seen.has(included) && reaches(included, seen);
    });
  };
  return Object.keys(files).filter((path) => isUnit(path) && reaches(path));
}

/**
 * @param {{ toolchain: () => Promise<any>, originalObject: (path: string) => Promise<Uint8Array>,
 *   guardObject: Uint8Array, toolchainCountsFetch?: boolean, preambleOf?: (path: string) => Uint8Array | null }} parts
 *   originalObject resolves to the build's object of a unit (its path as sources.json lists it);
 *   preambleOf gives the build's precompiled preamble of a unit where it has arrived, else null
 */
export function createVersionCompiler({ toolchain, originalObject, guardObject, toolchainCountsFetch = true,
  preambleOf = () => null }) {
  /** @type {Promise<Awaited<ReturnType<typeof loadTools>>> | null} */
  let ready = null;
  /** @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress] */
  const load = (onProgress = () => {}) => {
    const loading = ready ?? loadTools(toolchain, onProgress, toolchainCountsFetch).then(rememberingCommands);
    loading.catch(() => { ready = null; });
    ready = loading;
    return loading;
  };

  /**
   * Compiles the changed part of a version and links it with the rest.
   * Resolves to { errors, diagnostics, compiled, preambled, timings }
   * (preambled: the units compiled with their preamble) and, where it
   * linked, wasm (metered, its debug information kept for the recorder,
   * core/frame_places.js) and codeLines (stop_place.js's, of the version's
   * files); or { problem } where nothing could be compiled.
   * exported names the functions that the page calls itself (the sort), by
   * their plain names: each that the objects define is exported. Where
   * lines is set, it is the build for the line view (line_hooks.js): the
   * hook is called before each statement of the version's files, and it
   * resolves also to lineMap, what the line recorder needs, and linked,
   * the module as linked.
   * @param {{ files: { [path: string]: string }, originals: { [path: string]: string }, exported?: string[],
   *   lines?: boolean }} version
   * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
   */
  async function compile({ files, originals, exported = [], lines = false }, onProgress) {
    const problem = versionProblem(files);
    if (problem) return { problem };
    const loadStarted = performance.now();
    const { tools, commandsOf } = await load(onProgress);
    const timings = { load: performance.now() - loadStarted };
    const compiled = unitsToCompile(files, originals);
    // Each step is told as it begins: the page's limit on a compile says the one it stopped.
    const toldStep = (step, done) => onProgress?.({ stage: 'version', step, done, total: compiled.length + 2 });
    if (!compiled.length) toldStep(linkStep, 0);
    const inputs = Object.fromEntries(Object.entries(files).map(([path, text]) => [compiledName(path), text]));
    const names = Object.keys(inputs);
    const objects = {};
    let diagnostics = '';
    let failed = false;
    const preambled = [];
    for (const [index, path] of compiled.entries()) {
      toldStep(compiledName(path), index);
      const pch = preambleHolds(files, originals, path) ? preambleOf(path) : null;
      const preamble = pch && { header: leadingBlock(originals[path]), pch };
      if (preamble) preambled.push(path);
      const made = await compileUnit({ tools, commandsOf }, path, inputs, timings, preamble);
      // Clang names a header that a file includes from beside it as ./NAME.
      diagnostics += made.diagnostics.replace(/^\.\//gm, '');
      if (made.outputs) objects[objectName(path)] = made.outputs[objectName(path)];
      else failed = true;
    }
    // A header's fault is told again by each file that includes it: once here.
    const errors = diagnosedPlaces(diagnostics, names).map((each) => ({ ...each, file: pathOf(files, each.file) }))
      .filter((each, index, all) => all.findIndex((other) => JSON.stringify(other) === JSON.stringify(each)) === index);
    if (failed) return { errors, diagnostics, errorCount: Math.max(1, errorCountOf(diagnostics)), compiled, preambled, timings };
    const kept = Object.keys(files).filter((path) => isUnit(path) && !compiled.includes(path));
    const keptObjects = await Promise.all(kept.map((path) => originalObject(path)));
    kept.forEach((path, index) => { objects[objectName(path)] = keptObjects[index]; });
    toldStep(linkStep, compiled.length);
    const symbols = [...exportedSymbols(objects, exported), ...(lines ? [lineHookKeeper] : [])];
    const linked = await link(tools, commandsOf, objects, guardObject, timings, symbols);
    if (!linked.wasm) {
      return { errors, diagnostics: diagnostics + linked.diagnostics, errorCount: 1, compiled, preambled, timings, problem: linked.problem };
    }
    toldStep(meterStep, compiled.length + 1);
    const said = { errors, diagnostics: diagnostics + linked.diagnostics, compiled, preambled, timings };
    const fileOf = (path) => {
      const named = compiledName(path);
      return Object.hasOwn(inputs, named) ? pathOf(files, named) : null;
    };
    const metered = timed(timings, 'meter', () => (lines ? linedVersion(linked.wasm, fileOf) : meteredVersion(linked.wasm, fileOf)));
    return metered.problem ? { ...said, errors: [], errorCount: 1, problem: metered.problem } : { ...said, ...metered };
  }

  return { load, compile };
}

/**
 * Compiles one translation unit of a version with the version's flags, as
 * the page does and the build does for the files left as they are; with
 * the unit's precompiled preamble where one is given (preambles.js says
 * when it may be), its words then read as without it.
 * @param {Awaited<ReturnType<typeof loadTools>>} loaded
 * @param {string} path the unit's path
 * @param {{ [name: string]: string | Uint8Array }} inputs every file of the version, by compiled name
 * @param {{ [step: string]: number }} timings
 * @param {{ header: string, pch: Uint8Array } | null} [preamble] the unit's original leading block, and
 *   the build's preamble of it
 */
export async function compileUnit({ tools, commandsOf }, path, inputs, timings, preamble = null) {
  const name = compiledName(path);
  const texts = Object.values(inputs).filter((text) => typeof text === 'string');
  if (!preamble) {
    const [command] = await commandsOf([name], [...versionFlags, '-c', name, '-o', objectName(path)]);
    return runBackend(tools, `compile ${name}`, command, inputs, timings, objectName(path), texts);
  }
  const [command] = await commandsOf([name, preambleFile(path)],
    [...versionFlags, '-include-pch', preambleFile(path), '-c', name, '-o', objectName(path)]);
  // Clang checks that the header the preamble was made from is as it was.
  const given = { ...inputs, [preambleHeader(path)]: preamble.header, [preambleFile(path)]: preamble.pch };
  const made = await runBackend(tools, `compile ${name} with its preamble`, command, given, timings, objectName(path), texts);
  return { ...made, diagnostics: readAsWithout(made.diagnostics, path, Object.keys(inputs)) };
}

/**
 * Precompiles a unit's preamble (preambles.js) with the version's flags, at
 * build time: resolves to its bytes and what Clang said, or null where the
 * unit has no leading block of includes.
 * @param {Awaited<ReturnType<typeof loadTools>>} loaded
 * @param {string} path the unit's path
 * @param {{ [name: string]: string }} inputs every file of the program, by compiled name
 */
export async function compilePreamble({ tools, commandsOf }, path, inputs) {
  const header = leadingBlock(inputs[compiledName(path)] ?? '');
  if (!header) return null;
  const [command] = await commandsOf([preambleHeader(path)],
    [...versionFlags, '-x', 'c++-header', preambleHeader(path), '-o', preambleFile(path)]);
  const made = await runTool(tools, `preamble of ${compiledName(path)}`, command,
    { ...inputs, [preambleHeader(path)]: header }, {});
  return { pch: made.outputs?.[preambleFile(path)] ?? null, diagnostics: made.diagnostics };
}

// The driver asked once for each command: its answer depends only on the
// arguments, and asking it starts the whole of LLVM afresh.
function rememberingCommands({ tools, commandsOf }) {
  const asked = new Map();
  const remembered = (inputs, args) => {
    const key = JSON.stringify([inputs, args]);
    if (!asked.has(key)) {
      const asking = commandsOf(inputs, args);
      asking.catch(() => asked.delete(key));
      asked.set(key, asking);
    }
    return asked.get(key);
  };
  return { tools, commandsOf: remembered };
}

const pathOf = (files, name) => Object.keys(files).find((path) => compiledName(path) === name) ?? name;

// What keeps a version from being compiled at all, in a sentence, or null.
function versionProblem(files) {
  const paths = Object.keys(files);
  if (!paths.some(isUnit)) return 'The version has no source file to compile.';
  const names = paths.map(compiledName);
  const twice = names.find((name, index) => names.indexOf(name) !== index);
  if (twice) return `Two files of the version are named ${twice}: each needs a name of its own.`;
  const size = Object.values(files).reduce((sum, text) => sum + new TextEncoder().encode(text).length, 0);
  if (size > versionSourceLimit) {
    return `The version's files are ${withDigitGroups(size)} bytes: at most ${withDigitGroups(versionSourceLimit)} are compiled.`;
  }
  return null;
}

// The symbols of the objects' functions whose plain names are wanted,
// whatever parameters the learner gave them.
function exportedSymbols(objects, wanted) {
  return Object.values(objects).flatMap((bytes) => definedFunctionSymbols(bytes))
    .filter((symbol) => wanted.includes(cppName(symbol)?.name ?? ''));
}

// The linked module metered, its debug information kept for the recorder
// (core/frame_places.js), with the lines of the learner's files by code
// address (fileOf names the version's file of a compiled one, or null);
// or the problem that the meter found, in the learner's words.
function meteredVersion(wasm, fileOf) {
  let metered;
  try {
    metered = meterSteps(wasm, { wide: true });
  } catch (error) {
    const refused = meterRefusal(error, 'Your version');
    if (!refused) throw error;
    return { problem: refused.sentence };
  }
  return { wasm: metered.bytes, codeLines: { table: lineTable(wasm, fileOf), addresses: metered.addresses } };
}

// The build for the line view: the hook called before each statement,
// then metered, as hookedVersion makes it; or the meter's problem.
function linedVersion(wasm, fileOf) {
  let hooked;
  try {
    hooked = hookedVersion(wasm, fileOf);
  } catch (error) {
    const refused = meterRefusal(error, 'Your version');
    if (!refused) throw error;
    return { problem: refused.sentence };
  }
  if (!hooked) return { problem: 'Your version has no line of its own that the page can step through.' };
  return { wasm: hooked.wasm, codeLines: hooked.codeLines, lineMap: hooked.map, linked: wasm };
}

// Links the objects as a WASI command, with the guard and the C and C++
// libraries, exporting the symbols given. wasm-ld's own words are kept
// where it does not link.
async function link(tools, commandsOf, objects, guardObject, timings, symbols) {
  const inputs = { ...objects, [guardFile]: guardObject };
  const flags = [...linkFlags, ...symbols.map((symbol) => `-Wl,--export=${symbol}`)];
  const command = (await commandsOf(Object.keys(inputs), [...Object.keys(inputs), ...flags, '-o', moduleFile])).at(-1);
  const linked = await runTool(tools, 'link', command, inputs, timings, moduleFile);
  const wasm = linked.outputs && linked.outputs[moduleFile];
  if (wasm) return { wasm, diagnostics: linked.diagnostics };
  const said = linked.diagnostics.replace(/^wasm-ld: /gm, '').trim();
  return { wasm: null, diagnostics: linked.diagnostics, problem: `wasm-ld did not link your version: ${said}` };
}
