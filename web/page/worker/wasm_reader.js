// Reading a linked WebAssembly module as the page needs it, after wasm-ld:
// its sections, the functions it imports, the names it keeps, and its code
// one instruction at a time, with the immediates of each skipped. What it
// does not know (exceptions, SIMD, tail calls, which Clang emits only when
// asked) it says so of, rather than misread. Plain bytes in, plain data out.
import { functionNames, readSigned, readUnsigned } from '../core/name_section.js';

export const section = { custom: 0, type: 1, import: 2, function: 3, global: 6, export: 7, element: 9, code: 10 };

// The signed LEB128 number at offset, and the offset after it; only its
// length matters here.
export function skipSigned(bytes, offset) {
  while (bytes[offset] & 0x80) offset++;
  return offset + 1;
}

// The module's sections, each { id, start, end } of its payload.
export function sectionsOf(bytes) {
  const found = [];
  let offset = 8;
  while (offset < bytes.length) {
    const id = bytes[offset];
    const size = readUnsigned(bytes, offset + 1);
    found.push({ id, start: size.offset, end: size.offset + size.value, headerStart: offset });
    offset = size.offset + size.value;
  }
  return found;
}

// Reads a vector's count, and the offset after it.
export const vector = (bytes, offset) => readUnsigned(bytes, offset);


// The parameter count of each function type.
export function typeParameterCounts(bytes, { start }) {
  const counts = [];
  let { value: count, offset } = vector(bytes, start);
  for (; count > 0; count--) {
    if (bytes[offset] !== 0x60) throw new Error('a type that is not a function type');
    const params = vector(bytes, offset + 1);
    counts.push(params.value);
    const results = vector(bytes, params.offset + params.value);
    offset = results.offset + results.value;
  }
  return counts;
}

// How many functions and globals the module imports.
export function importCounts(bytes, importSection) {
  const counts = { functions: 0, globals: 0 };
  if (!importSection) return counts;
  let { value: count, offset } = vector(bytes, importSection.start);
  for (; count > 0; count--) {
    for (let part = 0; part < 2; part++) {
      const length = readUnsigned(bytes, offset);
      offset = length.offset + length.value;
    }
    const kind = bytes[offset++];
    if (kind === 0) {
      counts.functions++;
      offset = readUnsigned(bytes, offset).offset;
    } else if (kind === 1) {
      offset += 1;
      const flags = readUnsigned(bytes, offset);
      offset = readUnsigned(bytes, flags.offset).offset;
      if (flags.value & 1) offset = readUnsigned(bytes, offset).offset;
    } else if (kind === 2) {
      const flags = readUnsigned(bytes, offset);
      offset = readUnsigned(bytes, flags.offset).offset;
      if (flags.value & 1) offset = readUnsigned(bytes, offset).offset;
    } else if (kind === 3) {
      counts.globals++;
      offset += 2;
    } else {
      throw new Error(`an import of kind ${kind}`);
    }
  }
  return counts;
}


// The offset after the immediates of the instruction whose opcode ends
// just before offset, or -1 for one that the pass does not know.
export function afterImmediates(bytes, opcode, offset) {
  if (opcode === 0x02 || opcode === 0x03 || opcode === 0x04) {
    return bytes[offset] === 0x40 || (bytes[offset] >= 0x6f && bytes[offset] <= 0x7f) ? offset + 1 : skipSigned(bytes, offset);
  }
  if (opcode === 0x0c || opcode === 0x0d || opcode === 0x10 || (opcode >= 0x20 && opcode <= 0x26) || opcode === 0xd2) {
    return readUnsigned(bytes, offset).offset;
  }
  if (opcode === 0x0e) {
    let { value: count, offset: at } = vector(bytes, offset);
    for (; count >= 0; count--) at = readUnsigned(bytes, at).offset;
    return at;
  }
  if (opcode === 0x11) return readUnsigned(bytes, readUnsigned(bytes, offset).offset).offset;
  if (opcode >= 0x28 && opcode <= 0x3e) return readUnsigned(bytes, readUnsigned(bytes, offset).offset).offset;
  if (opcode === 0x3f || opcode === 0x40) return offset + 1;
  if (opcode === 0x41 || opcode === 0x42) return skipSigned(bytes, offset);
  if (opcode === 0x43) return offset + 4;
  if (opcode === 0x44) return offset + 8;
  if (opcode === 0x1c) {
    const types = vector(bytes, offset);
    return types.offset + types.value;
  }
  if (opcode === 0xd0) return offset + 1;
  if (opcode === 0x00 || opcode === 0x01 || opcode === 0x05 || opcode === 0x0b || opcode === 0x0f
    || opcode === 0x1a || opcode === 0x1b || (opcode >= 0x45 && opcode <= 0xc4) || opcode === 0xd1) return offset;
  return -1;
}

/**
 * The offset after the immediates of the instruction whose opcode stands
 * just before offset, an 0xFC one's sub-opcode among them; -1 where the
 * page does not know the instruction.
 * @param {Uint8Array} bytes
 * @param {number} opcode
 * @param {number} offset
 */
export function afterInstruction(bytes, opcode, offset) {
  if (opcode !== 0xfc) return afterImmediates(bytes, opcode, offset);
  const op = readUnsigned(bytes, offset);
  return afterPrefixed(bytes, op.value, op.offset);
}

// The offset after the immediates of an 0xFC instruction with sub-opcode op.
export function afterPrefixed(bytes, op, offset) {
  if (op <= 7) return offset;
  const counts = { 8: [1, 'byte'], 9: [1], 10: ['byte', 'byte'], 11: ['byte'], 12: [1, 1], 13: [1], 14: [1, 1], 15: [1], 16: [1], 17: [1] }[op];
  if (!counts) return -1;
  let at = offset;
  for (const immediate of counts) at = immediate === 'byte' ? at + 1 : readUnsigned(bytes, at).offset;
  return at;
}


// The function names of the module's name section, by index.
export function functionNamesOf(bytes, sections) {
  for (const { id, start, end } of sections) {
    if (id !== section.custom) continue;
    const title = readUnsigned(bytes, start);
    if (new TextDecoder().decode(bytes.subarray(title.offset, title.offset + title.value)) !== 'name') continue;
    return new Map(functionNames(bytes.subarray(title.offset + title.value, end)));
  }
  return new Map();
}


/**
 * The functions that the module's element segments put in its tables: those
 * that a call through a pointer may reach. Segments of a form that wasm-ld
 * does not write are read as holding every function.
 * @param {Uint8Array} bytes
 * @returns {number[] | null} null for every function
 */
export function tableFunctions(bytes) {
  const elements = sectionsOf(bytes).find((each) => each.id === section.element);
  if (!elements) return [];
  const found = [];
  let { value: count, offset } = vector(bytes, elements.start);
  for (; count > 0; count--) {
    const flags = readUnsigned(bytes, offset);
    if (flags.value !== 0) return null;
    // An active segment of the first table: its offset, then its functions.
    let at = flags.offset;
    while (bytes[at] !== 0x0b) at = afterImmediates(bytes, bytes[at], at + 1);
    const functions = vector(bytes, at + 1);
    at = functions.offset;
    for (let each = functions.value; each > 0; each--) {
      const index = readUnsigned(bytes, at);
      found.push(index.value);
      at = index.offset;
    }
    offset = at;
  }
  return found;
}

/**
 * The functions that each function of the module calls directly, by index
 * (imported functions first, as the module numbers them), and those that
 * call through a pointer.
 * @param {Uint8Array} bytes
 * @returns {{ imported: number, calls: Map<number, number[]>, indirect: Set<number> }}
 */
export function directCalls(bytes) {
  const sections = sectionsOf(bytes);
  const imported = importCounts(bytes, sections.find((each) => each.id === section.import)).functions;
  const code = sections.find((each) => each.id === section.code);
  const calls = new Map();
  const indirect = new Set();
  if (!code) return { imported, calls, indirect };
  let { value: count, offset } = vector(bytes, code.start);
  for (let defined = 0; defined < count; defined++) {
    const size = readUnsigned(bytes, offset);
    const end = size.offset + size.value;
    const callees = [];
    const groups = vector(bytes, size.offset);
    let at = groups.offset;
    for (let group = groups.value; group > 0; group--) at = readUnsigned(bytes, at).offset + 1;
    while (at < end) {
      const opcode = bytes[at++];
      if (opcode === 0x10) callees.push(readUnsigned(bytes, at).value);
      if (opcode === 0x11) indirect.add(imported + defined);
      const next = afterInstruction(bytes, opcode, at);
      if (next < 0) throw Object.assign(new Error(`an instruction the page cannot read (0x${opcode.toString(16)})`), { unmeasured: opcode });
      at = next;
    }
    calls.set(imported + defined, callees);
    offset = end;
  }
  return { imported, calls, indirect };
}

/**
 * The function index that each entry of the module's first table holds,
 * from its active segments at a constant offset; null for an entry that
 * none fills (entry 0, the null pointer).
 * @param {Uint8Array} bytes
 * @returns {(number | null)[]}
 */
export function tableEntries(bytes) {
  const elements = sectionsOf(bytes).find((each) => each.id === section.element);
  /** @type {(number | null)[]} */
  const entries = [];
  if (!elements) return entries;
  let { value: count, offset } = vector(bytes, elements.start);
  for (; count > 0; count--) {
    const flags = readUnsigned(bytes, offset);
    if (flags.value !== 0 || bytes[flags.offset] !== 0x41) return entries;
    const start = readSigned(bytes, flags.offset + 1);
    const functions = vector(bytes, start.offset + 1);
    let at = functions.offset;
    for (let each = 0; each < functions.value; each++) {
      const index = readUnsigned(bytes, at);
      while (entries.length < start.value + each) entries.push(null);
      entries[start.value + each] = index.value;
      at = index.offset;
    }
    offset = at;
  }
  return entries;
}
