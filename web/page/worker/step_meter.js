// Puts a limit on the work of a linked WebAssembly module, after Clang and
// wasm-ld are done, where nothing in the learner's source can reach it: a
// pass over the module's code that charges each run of straight-line code
// by its length (so every turn of a loop, and every call, pays for the
// instructions it runs) and each bulk memory operation by its size, to a
// budget kept in a global that the module gains here and its code cannot
// name. When the budget is spent, the module traps. The page sets the
// budget before each call (steps_left), and tells a trap of the budget
// from any other by its going below zero.
//
// Each global var initialiser of the module is marked as it starts
// (running_initialiser, its function index), so that a fault in a global's
// initialiser can be told from the rule's.
import { readUnsigned, writeUnsigned as unsigned } from '../core/name_section.js';
import { afterImmediates, afterPrefixed, functionNamesOf, importCounts, section, sectionsOf, typeParameterCounts, vector } from './wasm_reader.js';

/** The exports that the pass adds. */
export const meterExports = { stepsLeft: 'steps_left', runningInitialiser: 'running_initialiser' };

/** Steps a byte of memory.fill or memory.copy costs, over this many bytes. */
export const bytesPerStep = 16;

const i32 = 0x7f;
const i64 = 0x7e;

function signed(value) {
  const out = [];
  for (;;) {
    const byte = value & 0x7f;
    value >>= 7;
    if ((value === 0 && !(byte & 0x40)) || (value === -1 && byte & 0x40)) {
      out.push(byte);
      return out;
    }
    out.push(byte | 0x80);
  }
}


// Bytes appended one by one: a function's body may be megabytes, more
// than one call's arguments can carry.
function append(target, bytes) {
  for (const byte of bytes) target.push(byte);
}

const withLength = (content) => [...unsigned(content.length), ...content];
const name = (text) => withLength([...new TextEncoder().encode(text)]);

function definedGlobalCount(bytes, globals) {
  return globals ? vector(bytes, globals.start).value : 0;
}

// Where a new stretch of straight-line code begins: after each instruction
// that starts, splits or ends a block, or leaves the straight line.
const endsStretch = new Set([0x02, 0x03, 0x04, 0x05, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x00]);

// The code that charges cost steps (or, for a bulk operation, the size on
// top of the stack, kept there) and traps once the budget is spent: a
// budget of 32 bits, or where wide of 64.
function chargeCode(budget, cost, scratch = null, wide = false) {
  const [constant, subtract, below] = wide ? [0x42, 0x7d, 0x53] : [0x41, 0x6b, 0x48];
  const spent = [0x23, ...unsigned(budget), constant, 0x00, below, 0x04, 0x40, 0x00, 0x0b];
  if (scratch === null) {
    return [0x23, ...unsigned(budget), constant, ...signed(cost), subtract, 0x24, ...unsigned(budget), ...spent];
  }
  return [0x22, ...unsigned(scratch), 0x23, ...unsigned(budget), 0x20, ...unsigned(scratch),
    0x41, ...signed(Math.log2(bytesPerStep)), 0x76, ...(wide ? [0xad] : []), subtract, 0x24, ...unsigned(budget), ...spent];
}

// One function's body, metered: its locals gain one i32, the scratch that
// a bulk operation's size is charged through.
function meterBody(bytes, start, end, parameterCount, { budget, wide }, marker) {
  const out = [];
  let { value: groups, offset } = vector(bytes, start);
  let localCount = 0;
  const locals = [];
  for (let group = groups; group > 0; group--) {
    const count = readUnsigned(bytes, offset);
    locals.push(...bytes.subarray(offset, count.offset + 1));
    localCount += count.value;
    offset = count.offset + 1;
  }
  const scratch = parameterCount + localCount;
  out.push(...unsigned(groups + 1), ...locals, 1, i32);
  if (marker !== null) out.push(0x41, ...signed(marker.index), 0x24, ...unsigned(marker.global));
  let stretch = [];
  let stretchCost = 0;
  const flush = () => {
    if (stretchCost) out.push(...chargeCode(budget, stretchCost, null, wide));
    append(out, stretch);
    stretch = [];
    stretchCost = 0;
  };
  while (offset < end) {
    const at = offset;
    const opcode = bytes[offset++];
    let next;
    if (opcode === 0xfc) {
      const op = readUnsigned(bytes, offset);
      next = afterPrefixed(bytes, op.value, op.offset);
      if (op.value === 10 || op.value === 11) stretch.push(...chargeCode(budget, 0, scratch, wide));
    } else {
      next = afterImmediates(bytes, opcode, offset);
    }
    if (next < 0) throw new Error(`an instruction the page cannot measure (0x${opcode.toString(16)})`);
    stretch.push(...bytes.subarray(at, next));
    stretchCost++;
    offset = next;
    if (endsStretch.has(opcode)) flush();
  }
  flush();
  return withLength(out);
}

/**
 * The module, metered, with steps_left and running_initialiser exported.
 * steps_left is an i32, or where wide an i64 (a BigInt to the page), for
 * a budget of more than 2^31 - 1 steps.
 * @param {Uint8Array} bytes a linked module
 * @param {{ wide?: boolean }} [options]
 * @returns {{ bytes: Uint8Array, initialisers: Map<number, string> }} the metered module, and the
 *   functions that initialise globals, by the index that running_initialiser takes while each runs
 */
export function meterSteps(bytes, { wide = false } = {}) {
  const sections = sectionsOf(bytes);
  const find = (id) => sections.find((each) => each.id === id);
  const parameterCounts = typeParameterCounts(bytes, find(section.type));
  const imported = importCounts(bytes, find(section.import));
  const budget = imported.globals + definedGlobalCount(bytes, find(section.global));
  const running = budget + 1;
  const functionSection = find(section.function);
  const functionTypes = [];
  if (functionSection) {
    let { value: count, offset } = vector(bytes, functionSection.start);
    for (; count > 0; count--) {
      const type = readUnsigned(bytes, offset);
      functionTypes.push(type.value);
      offset = type.offset;
    }
  }
  const names = functionNamesOf(bytes, sections);
  const initialisers = new Map();
  const parts = [bytes.subarray(0, 8)];
  let globalsWritten = false;
  for (const each of sections) {
    if (each.id === section.global || (!globalsWritten && each.id > section.global && each.id !== section.custom)) {
      parts.push(new Uint8Array(globalSection(bytes, each.id === section.global ? each : null, wide)));
      globalsWritten = true;
      if (each.id === section.global) continue;
    }
    if (each.id === section.export) {
      parts.push(new Uint8Array(exportSection(bytes, each, budget, running)));
    } else if (each.id === section.code) {
      parts.push(new Uint8Array(codeSection(bytes, each, { functionTypes, parameterCounts, imported, budget, wide, running, names, initialisers })));
    } else {
      parts.push(bytes.subarray(each.headerStart, each.end));
    }
  }
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const metered = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    metered.set(part, at);
    at += part.length;
  }
  return { bytes: metered, initialisers };
}

// The global section with the two globals of the meter after the module's own.
function globalSection(bytes, existing, wide) {
  const mutableI32 = [i32, 0x01, 0x41, 0x00, 0x0b];
  const budget = wide ? [i64, 0x01, 0x42, 0x00, 0x0b] : mutableI32;
  if (!existing) return [section.global, ...withLength([2, ...budget, ...mutableI32])];
  const { value: count, offset } = vector(bytes, existing.start);
  return [section.global, ...withLength([...unsigned(count + 2), ...bytes.subarray(offset, existing.end), ...budget, ...mutableI32])];
}

// The export section with the meter's two globals after the module's own.
// A name of the module's own that is one of the meter's cannot be met.
function exportSection(bytes, existing, budget, running) {
  const { value: count, offset } = vector(bytes, existing.start);
  let at = offset;
  for (let each = count; each > 0; each--) {
    const length = readUnsigned(bytes, at);
    const exported = new TextDecoder().decode(bytes.subarray(length.offset, length.offset + length.value));
    if (Object.values(meterExports).includes(exported)) {
      throw Object.assign(new Error(`the module exports ${exported}, a name of the meter's`), { meterNameTaken: exported });
    }
    at = readUnsigned(bytes, length.offset + length.value + 1).offset;
  }
  return [section.export, ...withLength([...unsigned(count + 2), ...bytes.subarray(offset, existing.end),
    ...name(meterExports.stepsLeft), 0x03, ...unsigned(budget),
    ...name(meterExports.runningInitialiser), 0x03, ...unsigned(running)])];
}

function codeSection(bytes, existing, { functionTypes, parameterCounts, imported, budget, wide, running, names, initialisers }) {
  let { value: count, offset } = vector(bytes, existing.start);
  const bodies = [];
  for (let defined = 0; defined < count; defined++) {
    const size = readUnsigned(bytes, offset);
    const index = imported.functions + defined;
    const functionName = names.get(index) ?? '';
    /** @type {{ global: number, index: number } | null} */
    let marker = null;
    if (/^__cxx_global_var_init/.test(functionName)) {
      initialisers.set(index, functionName);
      marker = { global: running, index };
    }
    append(bodies, meterBody(bytes, size.offset, size.offset + size.value, parameterCounts[functionTypes[defined]], { budget, wide }, marker));
    offset = size.offset + size.value;
  }
  return [section.code, ...withLength([...unsigned(count), ...bodies])];
}
