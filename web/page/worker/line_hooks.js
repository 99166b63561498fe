// A build of a version for the line view: the linked module (linked with
// the guard's __page_line_keep exported, so that it imports the hook
// page_lines.line_reached) gains a call of the hook before each statement
// of the learner's files, as its line table (.debug_line) names them,
// handing on the statement's site and its function's frame base; then it
// is metered as every version is, the calls costing no step. The calls go
// in after the link, into the code alone, so no function is renumbered and
// the module's DWARF still names its code. No DOM: it runs in the learner's
// Worker, and under node in the tests and the build.
import { readUnsigned, writeSigned as signed, writeUnsigned } from '../core/name_section.js';
import { functionScopes } from '../core/frame_places.js';
import { debugSections, lineTable, statementStarts } from './dwarf_lines.js';
import { meterSteps } from './step_meter.js';
import { section, sectionsOf, vector } from './wasm_reader.js';

/** The hook's import, as rule_guard.cpp declares it. */
export const lineHook = { module: 'page_lines', name: 'line_reached' };

/** The guard's function that keeps the hook's import, exported by a build for the line view alone. */
export const lineHookKeeper = '__page_line_keep';

/**
 * A statement where the hook is called: its file and line, its function,
 * by index of the build's functions, and its code address.
 * @typedef {{ file: string, line: number, function: number, address: number }} LineSite
 *
 * What a recording needs of a build for the line view, as plain data.
 * @typedef {{ sites: LineSite[], functions: import('../core/frame_places.js').FunctionScope[] }} LineMap
 */

const decoder = new TextDecoder();

// The function index of the module's import module.name, or -1.
function importedFunction(bytes, { module, name }) {
  const imports = sectionsOf(bytes).find((each) => each.id === section.import);
  if (!imports) return -1;
  let { value: count, offset } = vector(bytes, imports.start);
  let functions = 0;
  for (; count > 0; count--) {
    const names = [];
    for (let part = 0; part < 2; part++) {
      const length = readUnsigned(bytes, offset);
      names.push(decoder.decode(bytes.subarray(length.offset, length.offset + length.value)));
      offset = length.offset + length.value;
    }
    const kind = bytes[offset++];
    if (kind !== 0) return -1;
    if (names[0] === module && names[1] === name) return functions;
    functions++;
    offset = readUnsigned(bytes, offset).offset;
  }
  return -1;
}

/**
 * The module with the hook called before each statement of the files that
 * fileOf names, metered; its line table and where the meter moved its
 * code (stop_place.js's), and its sites and functions; or null where the
 * module does not import the hook or its DWARF names no statement.
 * @param {Uint8Array} wasm linked, with lineHookKeeper exported
 * @param {(path: string) => string | null} fileOf the version's file of a compiled one, or null
 * @returns {{ wasm: Uint8Array, codeLines: import('./stop_place.js').CodeLines, map: LineMap } | null}
 */
export function hookedVersion(wasm, fileOf) {
  const hook = importedFunction(wasm, lineHook);
  if (hook < 0) return null;
  const sections = debugSections(wasm);
  const functions = functionScopes((name) => sections.get(name) ?? null);
  /** @type {LineSite[]} */
  const sites = [];
  /** @type {Map<number, number[]>} */
  const before = new Map();
  let owner = 0;
  for (const start of statementStarts(wasm, fileOf)) {
    while (owner < functions.length && functions[owner].high <= start.address) owner++;
    const scope = functions[owner];
    if (!scope || scope.low > start.address) continue;
    const base = scope.frameBase;
    const frame = base === null ? [0x41, 0x00] : 'local' in base ? [0x20, ...writeUnsigned(base.local)] : [0x23, ...writeUnsigned(base.global)];
    before.set(start.address, [0x41, ...signed(sites.length), ...frame, 0x10, ...writeUnsigned(hook)]);
    sites.push({ file: start.file, line: start.line, function: owner, address: start.address });
  }
  if (!sites.length) return null;
  const metered = meterSteps(wasm, { wide: true, before });
  return { wasm: metered.bytes, codeLines: { table: lineTable(wasm, fileOf), addresses: metered.addresses }, map: { sites, functions } };
}
