// Puts a limit on the work of a linked WebAssembly module, after Clang and
// wasm-ld are done, where nothing in the learner's source can reach it: a
// pass over the module's code that charges each run of straight-line code
// by its length (so every turn of a loop, and every call, pays for the
// instructions it runs) and each bulk memory operation by its size, to a
// budget kept in a global that the module gains here and its code cannot
// name. When the budget is spent, the module notes where (stopped_at: the
// code address, in the module as linked, of the code that found it spent)
// and traps. The page sets the budget before each call (steps_left), and
// tells a trap of the budget from any other by its going below zero.
//
// Each global var initialiser of the module is marked as it starts
// (running_initialiser, its function index), so that a fault in a global's
// initialiser can be told from the rule's.
import { readUnsigned, writeSigned as signed, writeUnsigned as unsigned } from '../core/name_section.js';
import { localIndexBytes, mergedLocals } from './local_merging.js';
import { afterImmediates, afterPrefixed, functionNamesOf, importCounts, section, sectionsOf, typeParameterCounts, vector } from './wasm_reader.js';

/** The exports that the pass adds. */
export const meterExports = { stepsLeft: 'steps_left', runningInitialiser: 'running_initialiser', stoppedAt: 'stopped_at' };

// What Clang makes of code only when asked for a feature of WebAssembly's,
// by the prefix of its instructions.
const featureInstructions = { 0xfd: 'vector (SIMD)', 0xfe: 'atomic' };

/**
 * What keeps the meter from a module, in words that end "…: give it
 * another.", or null where the error is not the meter's refusal.
 * @param {unknown} error what meterSteps threw
 * @param {string} whose "Your rule" or "Your version"
 * @returns {{ sentence: string, name?: string } | null} name: the learner's export that took the meter's
 */
export function meterRefusal(error, whose) {
  const { meterNameTaken, unmeasured } = /** @type {{ meterNameTaken?: string, unmeasured?: number }} */ (error ?? {});
  if (meterNameTaken) {
    return { sentence: `${whose} exports ${meterNameTaken}, a name that the page keeps for the module's own use: give it another.`, name: meterNameTaken };
  }
  if (unmeasured === undefined) return null;
  const what = featureInstructions[unmeasured] ?? 'WebAssembly';
  return { sentence: `${whose} was compiled to ${what} instructions, which the page cannot count the steps of: write it without them.` };
}

/** Steps a byte of memory.fill or memory.copy costs, over this many bytes. */
export const bytesPerStep = 16;

const i32 = 0x7f;
const i64 = 0x7e;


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
// top of the stack, kept there) and, once the budget is spent, notes the
// code address it charges for in the global stopped and traps: a budget
// of 32 bits, or where wide of 64.
function chargeCode({ budget, stopped, wide }, address, cost, scratch = null) {
  const [constant, subtract, below] = wide ? [0x42, 0x7d, 0x53] : [0x41, 0x6b, 0x48];
  const spent = [0x23, ...unsigned(budget), constant, 0x00, below, 0x04, 0x40,
    0x41, ...signed(address), 0x24, ...unsigned(stopped), 0x00, 0x0b];
  if (scratch === null) {
    return [0x23, ...unsigned(budget), constant, ...signed(cost), subtract, 0x24, ...unsigned(budget), ...spent];
  }
  return [0x22, ...unsigned(scratch), 0x23, ...unsigned(budget), 0x20, ...unsigned(scratch),
    0x41, ...signed(Math.log2(bytesPerStep)), 0x76, ...(wide ? [0xad] : []), subtract, 0x24, ...unsigned(budget), ...spent];
}

// Code put in before the instruction at, where there is any: it costs no
// step, the budget being the learner's code's, and the module's own code
// goes on after it in a run of its own.
function putInBefore(stretch, runs, code, at) {
  if (!code) return;
  const ownEnd = stretch.length;
  append(stretch, code);
  runs.push([stretch.length, at, ownEnd]);
}

// Whether code is put in before any instruction of the body: that code
// reads locals by the indices that the body declares, and the merging of
// locals cannot see those reads, so such a body keeps its locals.
function codePutIn(before, from, to) {
  if (!before) return false;
  for (const at of before.keys()) if (at >= from && at < to) return true;
  return false;
}

// One function's body, metered: its locals merged where their values are
// never needed at once (local_merging.js), and one i32 more, the scratch
// that a bulk operation's size is charged through. Its pieces: where each run
// of the body's own instructions begins in the metered body (from its
// size), its code address in the module as linked, and its length.
function meterBody(bytes, start, end, parameterCount, meter, marker) {
  const out = [];
  const pieces = [];
  const address = (at) => at - meter.codeStart;
  const merged = codePutIn(meter.before, address(start), address(end)) ? null : mergedLocals(bytes, start, end, parameterCount);
  const { declarations, indexOf, localCount, codeStart } = merged ?? declaredLocals(bytes, start);
  let offset = codeStart;
  const scratch = parameterCount + localCount;
  const groups = readUnsigned(declarations, 0);
  out.push(...unsigned(groups.value + 1), ...declarations.slice(groups.offset), 1, i32);
  if (marker !== null) out.push(0x41, ...signed(marker.index), 0x24, ...unsigned(marker.global));
  let stretch = [];
  let stretchCost = 0;
  // Where in the stretch each of its runs of the module's own code begins.
  let runs = [];
  const flush = () => {
    if (stretchCost) append(out, chargeCode(meter, address(runs[0][1]), stretchCost));
    runs.forEach(([from, at], index) => {
      const to = index + 1 < runs.length ? runs[index + 1][2] : stretch.length;
      pieces.push([out.length + from, address(at), to - from]);
    });
    append(out, stretch);
    stretch = [];
    stretchCost = 0;
    runs = [];
  };
  while (offset < end) {
    const at = offset;
    putInBefore(stretch, runs, meter.before?.get(address(at)), at);
    const opcode = bytes[offset++];
    let next;
    let charged = false;
    if (opcode === 0xfc) {
      const op = readUnsigned(bytes, offset);
      next = afterPrefixed(bytes, op.value, op.offset);
      if (op.value === 10 || op.value === 11) {
        const before = stretch.length;
        stretch.push(...chargeCode(meter, address(at), 0, scratch));
        runs.push([stretch.length, at, before]);
        charged = true;
      }
    } else {
      next = afterImmediates(bytes, opcode, offset);
    }
    if (next < 0) throw Object.assign(new Error(`an instruction the page cannot measure (0x${opcode.toString(16)})`), { unmeasured: opcode });
    if (!charged && !runs.length) runs.push([stretch.length, at, stretch.length]);
    if (indexOf && opcode >= 0x20 && opcode <= 0x22) {
      const index = localIndexBytes(indexOf[readUnsigned(bytes, offset).value], next - offset);
      stretch.push(opcode, ...index);
      // A longer index moves the code after it: its bytes begin a run of their own.
      if (index.length !== next - offset) runs.push([stretch.length, next, stretch.length]);
    } else {
      stretch.push(...bytes.subarray(at, next));
    }
    stretchCost++;
    offset = next;
    if (endsStretch.has(opcode)) flush();
  }
  flush();
  const size = unsigned(out.length);
  return { bytes: [...size, ...out], pieces: pieces.map(([from, at, length]) => [from + size.length, at, length]) };
}

// A body's locals as it declares them, where they cannot be merged.
function declaredLocals(bytes, start) {
  let { value: groups, offset } = vector(bytes, start);
  let localCount = 0;
  for (; groups > 0; groups--) {
    const count = readUnsigned(bytes, offset);
    localCount += count.value;
    offset = count.offset + 1;
  }
  return { declarations: bytes.subarray(start, offset), indexOf: null, localCount, codeStart: offset };
}

/**
 * The module, metered, with steps_left, running_initialiser and stopped_at
 * exported. steps_left is an i32, or where wide an i64 (a BigInt to the
 * page), for a budget of more than 2^31 - 1 steps.
 * Where before is given, the code it holds for a code address (in the
 * module as linked) is put in before the instruction there, unmetered.
 * @param {Uint8Array} bytes a linked module
 * @param {{ wide?: boolean, before?: Map<number, number[]> }} [options]
 * @returns {{ bytes: Uint8Array, initialisers: Map<number, string>, addresses: CodeAddresses }} the
 *   metered module; the functions that initialise globals, by the index that running_initialiser
 *   takes while each runs; and where the module's own code went
 */
export function meterSteps(bytes, { wide = false, before } = {}) {
  const sections = sectionsOf(bytes);
  const find = (id) => sections.find((each) => each.id === id);
  const parameterCounts = typeParameterCounts(bytes, find(section.type));
  const imported = importCounts(bytes, find(section.import));
  const budget = imported.globals + definedGlobalCount(bytes, find(section.global));
  const running = budget + 1;
  const stopped = budget + 2;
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
  /** @type {CodeAddresses} */
  const addresses = { metered: [], linked: [], lengths: [] };
  let globalsWritten = false;
  let written = 8;
  const write = (part) => {
    parts.push(part);
    written += part.length;
  };
  for (const each of sections) {
    if (each.id === section.global || (!globalsWritten && each.id > section.global && each.id !== section.custom)) {
      write(new Uint8Array(globalSection(bytes, each.id === section.global ? each : null, wide)));
      globalsWritten = true;
      if (each.id === section.global) continue;
    }
    if (each.id === section.export) {
      write(new Uint8Array(exportSection(bytes, each, { budget, running, stopped })));
    } else if (each.id === section.code) {
      const meter = { budget, stopped, wide, codeStart: each.start, before };
      const code = codeSection(bytes, each, { functionTypes, parameterCounts, imported, meter, running, names, initialisers });
      for (const [from, at, length] of code.pieces) {
        addresses.metered.push(written + code.payloadStart + from);
        addresses.linked.push(at);
        addresses.lengths.push(length);
      }
      write(new Uint8Array(code.bytes));
    } else {
      write(bytes.subarray(each.headerStart, each.end));
    }
  }
  const metered = new Uint8Array(written);
  let at = 0;
  for (const part of parts) {
    metered.set(part, at);
    at += part.length;
  }
  return { bytes: metered, initialisers, addresses };
}

/**
 * Where the module's own code went in the metered module: each run of it
 * by its offset in the metered module, its code address in the module as
 * linked (an offset into its code section's payload, as DWARF counts), and
 * its length in bytes.
 * @typedef {{ metered: number[], linked: number[], lengths: number[] }} CodeAddresses
 */

/**
 * The code address, in the module as linked, of the instruction at an
 * offset of the metered module (as an engine's stack names it), or null
 * where the offset is in code that the meter put in.
 * @param {CodeAddresses} addresses
 * @param {number} offset
 */
export function linkedAddress({ metered, linked, lengths }, offset) {
  let low = 0;
  let high = metered.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (metered[middle] <= offset) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (found < 0 || offset >= metered[found] + lengths[found]) return null;
  return linked[found] + offset - metered[found];
}

// The global section with the three globals of the meter after the module's own.
function globalSection(bytes, existing, wide) {
  const mutableI32 = [i32, 0x01, 0x41, 0x00, 0x0b];
  const budget = wide ? [i64, 0x01, 0x42, 0x00, 0x0b] : mutableI32;
  const added = [...budget, ...mutableI32, ...mutableI32];
  if (!existing) return [section.global, ...withLength([3, ...added])];
  const { value: count, offset } = vector(bytes, existing.start);
  return [section.global, ...withLength([...unsigned(count + 3), ...bytes.subarray(offset, existing.end), ...added])];
}

// The export section with the meter's globals after the module's own. A
// name of the module's own that is one of the meter's cannot be met.
function exportSection(bytes, existing, { budget, running, stopped }) {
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
  return [section.export, ...withLength([...unsigned(count + 3), ...bytes.subarray(offset, existing.end),
    ...name(meterExports.stepsLeft), 0x03, ...unsigned(budget),
    ...name(meterExports.runningInitialiser), 0x03, ...unsigned(running),
    ...name(meterExports.stoppedAt), 0x03, ...unsigned(stopped)])];
}

// The code section, metered, and where each run of the module's own code
// went: from the start of the section's payload.
function codeSection(bytes, existing, { functionTypes, parameterCounts, imported, meter, running, names, initialisers }) {
  let { value: count, offset } = vector(bytes, existing.start);
  const bodies = [];
  const pieces = [];
  const countBytes = unsigned(count);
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
    const body = meterBody(bytes, size.offset, size.offset + size.value, parameterCounts[functionTypes[defined]], meter, marker);
    const bodyStart = countBytes.length + bodies.length;
    for (const [from, at, length] of body.pieces) pieces.push([bodyStart + from, at, length]);
    append(bodies, body.bytes);
    offset = size.offset + size.value;
  }
  const payload = [...countBytes, ...bodies];
  const sized = withLength(payload);
  return { bytes: [section.code, ...sized], pieces, payloadStart: 1 + sized.length - payload.length };
}
