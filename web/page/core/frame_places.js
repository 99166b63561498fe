// Where a function compiled at -O0 with -g keeps its parameters and locals:
// read from the module's DWARF (.debug_info, .debug_abbrev, .debug_str), as
// an offset from the function's frame base, and for an array, how many
// cells it has. The recorder reads a learner's version with it, so that a
// sort's array and size, and the menu's table and answer, are taken where
// the compiled code keeps them, never guessed among the stack's values. No
// DOM: it runs in the page, in the learner's Worker and under node.
import { readSigned, readUnsigned } from './name_section.js';

/**
 * A parameter or local of a function: its name, its offset from the frame
 * base, for an array (or a class that holds one, as std::array does) its
 * cells, and how many blocks of the function hold it (0 for a parameter
 * or a local of the function's own body); offset is null where its
 * location is not one place in the frame.
 * @typedef {{ name: string, offset: number | null, cells: number | null, depth: number }} FramePlace
 *
 * @typedef {{ parameters: FramePlace[], variables: FramePlace[] }} FrameOf
 */

const tags = {
  arrayType: 0x01, classType: 0x02, formalParameter: 0x05, member: 0x0d, structureType: 0x13, typedef: 0x16,
  subrangeType: 0x21, constType: 0x26, subprogram: 0x2e, variable: 0x34, volatileType: 0x35,
};
const attributes = {
  location: 0x02, name: 0x03, byteSize: 0x0b, upperBound: 0x2f, count: 0x37, frameBase: 0x40, type: 0x49, declaration: 0x3c,
};
const formOf = {
  addr: 0x01, block2: 0x03, block4: 0x04, data2: 0x05, data4: 0x06, data8: 0x07, string: 0x08, block: 0x09, block1: 0x0a,
  data1: 0x0b, flag: 0x0c, sdata: 0x0d, strp: 0x0e, udata: 0x0f, refAddr: 0x10, ref1: 0x11, ref2: 0x12, ref4: 0x13,
  ref8: 0x14, refUdata: 0x15, indirect: 0x16, secOffset: 0x17, exprloc: 0x18, flagPresent: 0x19, strx: 0x1a,
  refSup4: 0x1c, strpSup: 0x1d, data16: 0x1e, lineStrp: 0x1f, refSig8: 0x20, implicitConst: 0x21, loclistx: 0x22,
  rnglistx: 0x23, refSup8: 0x24, strx1: 0x25, strx2: 0x26, strx3: 0x27, strx4: 0x28, addrx1: 0x29, addrx2: 0x2a,
  addrx3: 0x2b, addrx4: 0x2c,
};
const fixedSizes = {
  [formOf.addr]: 4, [formOf.data1]: 1, [formOf.data2]: 2, [formOf.data4]: 4, [formOf.data8]: 8, [formOf.data16]: 16,
  [formOf.flag]: 1, [formOf.ref1]: 1, [formOf.ref2]: 2, [formOf.ref4]: 4, [formOf.ref8]: 8, [formOf.refAddr]: 4,
  [formOf.secOffset]: 4, [formOf.strp]: 4, [formOf.lineStrp]: 4, [formOf.strpSup]: 4, [formOf.refSup4]: 4,
  [formOf.refSup8]: 8, [formOf.refSig8]: 8, [formOf.strx1]: 1, [formOf.strx2]: 2, [formOf.strx3]: 3, [formOf.strx4]: 4,
  [formOf.addrx1]: 1, [formOf.addrx2]: 2, [formOf.addrx3]: 3, [formOf.addrx4]: 4,
};
const referenceForms = new Set([formOf.ref1, formOf.ref2, formOf.ref4, formOf.ref8, formOf.refUdata]);

const little = (bytes, offset, size) => {
  let value = 0;
  for (let at = size - 1; at >= 0; at--) value = value * 256 + bytes[offset + at];
  return value;
};

// The abbreviations of a unit, by code: tag, whether it has children, and
// each attribute's name and form (and constant, where the form holds it).
function abbreviationsAt(bytes, offset) {
  const table = new Map();
  for (;;) {
    const code = readUnsigned(bytes, offset);
    if (code.value === 0) return table;
    const tag = readUnsigned(bytes, code.offset);
    const hasChildren = bytes[tag.offset] === 1;
    offset = tag.offset + 1;
    const described = [];
    for (;;) {
      const name = readUnsigned(bytes, offset);
      const form = readUnsigned(bytes, name.offset);
      offset = form.offset;
      if (name.value === 0 && form.value === 0) break;
      /** @type {number | null} */
      let constant = null;
      if (form.value === formOf.implicitConst) {
        const read = readSigned(bytes, offset);
        constant = read.value;
        offset = read.offset;
      }
      described.push({ name: name.value, form: form.value, constant });
    }
    table.set(code.value, { tag: tag.value, hasChildren, attributes: described });
  }
}

// One attribute's value at offset, and the offset after it: a number, a
// string, the bytes of an expression, or a reference as { unit offset }.
function readAttribute(bytes, offset, { form, constant }, context) {
  if (form === formOf.indirect) {
    const real = readUnsigned(bytes, offset);
    return readAttribute(bytes, real.offset, { form: real.value, constant }, context);
  }
  if (form === formOf.implicitConst) return { value: constant, offset };
  if (form === formOf.flagPresent) return { value: 1, offset };
  if (form === formOf.string) {
    let end = offset;
    while (bytes[end] !== 0) end++;
    return { value: context.decode(bytes.subarray(offset, end)), offset: end + 1 };
  }
  if (form === formOf.sdata) return readSigned(bytes, offset);
  if (form === formOf.udata || form === formOf.refUdata || form === formOf.strx || form === formOf.loclistx
    || form === formOf.rnglistx) {
    const read = readUnsigned(bytes, offset);
    return { value: form === formOf.refUdata ? { ref: context.unit + read.value } : read.value, offset: read.offset };
  }
  if (form === formOf.exprloc || form === formOf.block) {
    const length = readUnsigned(bytes, offset);
    return { value: bytes.subarray(length.offset, length.offset + length.value), offset: length.offset + length.value };
  }
  const blockLength = { [formOf.block1]: 1, [formOf.block2]: 2, [formOf.block4]: 4 }[form];
  if (blockLength) {
    const length = little(bytes, offset, blockLength);
    const start = offset + blockLength;
    return { value: bytes.subarray(start, start + length), offset: start + length };
  }
  const size = fixedSizes[form];
  if (size === undefined) throw new Error(`DWARF form ${form} is not read here`);
  const number = size <= 4 ? little(bytes, offset, size) : null;
  if (referenceForms.has(form)) return { value: { ref: context.unit + /** @type {number} */ (number) }, offset: offset + size };
  if (form === formOf.strp) return { value: context.string(/** @type {number} */ (number)), offset: offset + size };
  return { value: number, offset: offset + size };
}

// Every entry of .debug_info, each { tag, attributes, children }, by its
// offset in the section, and the top entries of each unit.
function entriesOf(info, abbrev, strings) {
  const decoder = new TextDecoder();
  const string = (at) => {
    let end = at;
    while (end < strings.length && strings[end] !== 0) end++;
    return decoder.decode(strings.subarray(at, end));
  };
  /** @type {Map<number, { tag: number, attributes: Map<number, any>, children: any[], highIsAddress: boolean }>} */
  const byOffset = new Map();
  const tops = [];
  let offset = 0;
  while (offset + 11 <= info.length) {
    const unit = offset;
    const length = little(info, offset, 4);
    const end = offset + 4 + length;
    const version = little(info, offset + 4, 2);
    let abbrevOffset;
    let at;
    if (version >= 5) {
      abbrevOffset = little(info, offset + 8, 4);
      at = offset + 12;
    } else {
      abbrevOffset = little(info, offset + 6, 4);
      at = offset + 11;
    }
    const table = abbreviationsAt(abbrev, abbrevOffset);
    const context = { unit, decode: (part) => decoder.decode(part), string };
    const stack = [{ children: tops }];
    while (at < end) {
      const entryOffset = at;
      const code = readUnsigned(info, at);
      at = code.offset;
      if (code.value === 0) {
        if (stack.length > 1) stack.pop();
        continue;
      }
      const abbreviation = table.get(code.value);
      if (!abbreviation) throw new Error(`DWARF abbreviation ${code.value} is not in its table`);
      const entry = { tag: abbreviation.tag, attributes: new Map(), children: [], highIsAddress: false };
      for (const attribute of abbreviation.attributes) {
        const read = readAttribute(info, at, attribute, context);
        entry.attributes.set(attribute.name, read.value);
        // A high_pc of the form addr is where the code ends, of any other its length.
        if (attribute.name === highPc && attribute.form === formOf.addr) entry.highIsAddress = true;
        at = read.offset;
      }
      byOffset.set(entryOffset, entry);
      stack[stack.length - 1].children.push(entry);
      if (abbreviation.hasChildren) stack.push(entry);
    }
    offset = end;
  }
  return { byOffset, tops };
}

const fbreg = 0x91;
const highPc = 0x12;

// The offset from the frame base of a location that is one DW_OP_fbreg.
function frameOffset(location) {
  if (!(location instanceof Uint8Array) || location[0] !== fbreg) return null;
  const read = readSigned(location, 1);
  return read.offset === location.length ? read.value : null;
}

// The cells of an array type, or of a class whose one member is an array
// (std::array), through const, volatile and typedefs; null for any other.
function cellsOf(entries, reference, depth = 0) {
  const type = reference && entries.byOffset.get(reference.ref);
  if (!type || depth > 16) return null;
  if ([tags.constType, tags.volatileType, tags.typedef].includes(type.tag)) {
    return cellsOf(entries, type.attributes.get(attributes.type), depth + 1);
  }
  if (type.tag === tags.arrayType) {
    const ranges = type.children.filter((child) => child.tag === tags.subrangeType);
    if (ranges.length !== 1) return null;
    const [range] = ranges;
    const count = range.attributes.get(attributes.count);
    const upper = range.attributes.get(attributes.upperBound);
    if (typeof count === 'number') return count;
    return typeof upper === 'number' ? upper + 1 : null;
  }
  if (type.tag === tags.classType || type.tag === tags.structureType) {
    const members = type.children.filter((child) => child.tag === tags.member);
    return members.length === 1 ? cellsOf(entries, members[0].attributes.get(attributes.type), depth + 1) : null;
  }
  return null;
}

// The definitions of functions named name, with a frame base, in every unit.
function definitionsNamed(entries, name) {
  const found = [];
  const visit = (list) => {
    for (const entry of list) {
      if (entry.tag === tags.subprogram && entry.attributes.get(attributes.name) === name
        && entry.attributes.has(attributes.frameBase) && !entry.attributes.has(attributes.declaration)) found.push(entry);
      if (entry.tag !== tags.subprogram) visit(entry.children);
    }
  };
  visit(entries.tops);
  return found;
}

// A function's parameters, in order, and its locals at any depth of its
// blocks, each with its place in the frame.
function frameOfDefinition(entries, definition) {
  /** @type {FrameOf} */
  const frame = { parameters: [], variables: [] };
  const place = (entry, depth) => ({
    name: String(entry.attributes.get(attributes.name) ?? ''),
    offset: frameOffset(entry.attributes.get(attributes.location)),
    cells: cellsOf(entries, entry.attributes.get(attributes.type)),
    depth,
  });
  const visit = (list, depth) => {
    for (const entry of list) {
      if (entry.tag === tags.formalParameter) frame.parameters.push(place(entry, depth));
      else if (entry.tag === tags.variable) frame.variables.push(place(entry, depth));
      else if (entry.tag !== tags.subprogram) visit(entry.children, depth + (entry.tag === scopeTags.lexicalBlock ? 1 : 0));
    }
  };
  visit(definition.children, 0);
  return frame;
}

const readCache = new WeakMap();

/**
 * The frame places of the one function named name that the module's debug
 * information defines, or null where it has none, or more than one, or no
 * debug information (a build without -g): the page then cannot tell where
 * the function keeps its values.
 * @param {WebAssembly.Module} compiled
 * @param {string} name the function's plain name, as C++ spells it ("exchange_sort")
 * @returns {FrameOf | null}
 */
export function frameOf(compiled, name) {
  if (!readCache.has(compiled)) {
    const section = (named) => {
      const [found] = WebAssembly.Module.customSections(compiled, named);
      return found ? new Uint8Array(found) : null;
    };
    const info = section('.debug_info');
    const abbrev = section('.debug_abbrev');
    /** @type {ReturnType<typeof entriesOf> | null} */
    let entries = null;
    if (info && abbrev) {
      try {
        entries = entriesOf(info, abbrev, section('.debug_str') ?? new Uint8Array(0));
      } catch {
        entries = null;
      }
    }
    readCache.set(compiled, entries);
  }
  const entries = readCache.get(compiled);
  if (!entries) return null;
  const definitions = definitionsNamed(entries, name);
  return definitions.length === 1 ? frameOfDefinition(entries, definitions[0]) : null;
}

const scopeTags = { lexicalBlock: 0x0b, baseType: 0x24, pointerType: 0x0f, referenceType: 0x10, rvalueReferenceType: 0x42,
  subroutineType: 0x15, enumerationType: 0x04 };
const scopeAttributes = { lowPc: 0x11, highPc: 0x12, encoding: 0x3e, declLine: 0x3b, declaredAt: 0x47, abstractOrigin: 0x31,
  artificial: 0x34 };
const encodings = { boolean: 0x02, float: 0x04, signed: 0x05, signedChar: 0x06, unsigned: 0x07, unsignedChar: 0x08 };
const wasmLocation = 0xed;

/**
 * What a value's bytes hold, as far as the page shows it: an integer (a
 * bool or a char among them), a pointer (to a function or to data), a
 * reference, an array of cells, or anything else, by its size in bytes.
 * @typedef {{ kind: 'integer', size: number, signed: boolean, boolean: boolean, character: boolean }
 *   | { kind: 'pointer', size: number, function: boolean, to: ValueType | null }
 *   | { kind: 'reference', size: number, to: ValueType | null }
 *   | { kind: 'array', size: number, cells: number, element: ValueType }
 *   | { kind: 'other', size: number }} ValueType
 *
 * A variable or parameter of a function compiled at -O0: its place in the
 * frame, its type, the code addresses of its scope (its function's, or its
 * block's), and the line of its declaration.
 * @typedef {{ name: string, parameter: boolean, offset: number, type: ValueType, scopes: [number, number][],
 *   line: number }} ScopedPlace
 *
 * A function that the module's DWARF defines: its name, its code (from,
 * to, as code addresses), where its frame base is (a local or a global of
 * the module, by index; null where DWARF names neither), and its variables.
 * @typedef {{ name: string, low: number, high: number, frameBase: { local: number } | { global: number } | null,
 *   variables: ScopedPlace[] }} FunctionScope
 */

// Where DW_AT_frame_base keeps the frame base: DW_OP_WASM_location of a local, or of a global.
function frameBaseOf(location) {
  if (!(location instanceof Uint8Array) || location[0] !== wasmLocation) return null;
  const kind = readUnsigned(location, 1);
  if (kind.value === 0) return { local: readUnsigned(location, kind.offset).value };
  if (kind.value === 3) return { global: little(location, kind.offset, 4) };
  if (kind.value === 1) return { global: readUnsigned(location, kind.offset).value };
  return null;
}

// A type of the DWARF, as the page shows values of it.
/** @returns {ValueType} */
function valueTypeOf(entries, reference, depth = 0) {
  const type = reference && entries.byOffset.get(reference.ref);
  if (!type || depth > 16) return { kind: 'other', size: 0 };
  const size = Number(type.attributes.get(attributes.byteSize) ?? 0);
  const inner = () => valueTypeOf(entries, type.attributes.get(attributes.type), depth + 1);
  if ([tags.constType, tags.volatileType, tags.typedef].includes(type.tag)) return inner();
  if (type.tag === scopeTags.baseType) {
    const encoding = type.attributes.get(scopeAttributes.encoding);
    if (encoding === encodings.float) return { kind: 'other', size };
    return {
      kind: 'integer', size, signed: encoding === encodings.signed || encoding === encodings.signedChar,
      boolean: encoding === encodings.boolean, character: encoding === encodings.signedChar || encoding === encodings.unsignedChar,
    };
  }
  if (type.tag === scopeTags.enumerationType) return { kind: 'integer', size, signed: true, boolean: false, character: false };
  if (type.tag === scopeTags.pointerType) {
    const pointee = type.attributes.get(attributes.type);
    const target = pointee && entries.byOffset.get(pointee.ref);
    if (target?.tag === scopeTags.subroutineType) return { kind: 'pointer', size: 4, function: true, to: null };
    return { kind: 'pointer', size: 4, function: false, to: pointee ? inner() : null };
  }
  if (type.tag === scopeTags.referenceType || type.tag === scopeTags.rvalueReferenceType) return { kind: 'reference', size: 4, to: inner() };
  if (type.tag === tags.arrayType) {
    const cells = cellsOf(entries, reference);
    const element = inner();
    return cells === null ? { kind: 'other', size } : { kind: 'array', size: cells * element.size, cells, element };
  }
  if (type.tag === tags.classType || type.tag === tags.structureType) {
    const members = type.children.filter((child) => child.tag === tags.member);
    if (members.length === 1) {
      const held = valueTypeOf(entries, members[0].attributes.get(attributes.type), depth + 1);
      if (held.kind === 'array') return held;
    }
  }
  return { kind: 'other', size };
}

// The code addresses that an entry covers, from its low_pc and high_pc (an
// offset from low_pc, as Clang writes it, or an address).
function rangeOf(entry) {
  const low = entry.attributes.get(scopeAttributes.lowPc);
  const high = entry.attributes.get(scopeAttributes.highPc);
  if (typeof low !== 'number' || typeof high !== 'number') return null;
  return /** @type {[number, number]} */ ([low, entry.highIsAddress ? high : low + high]);
}

/**
 * Every function that the module's DWARF defines with code, each with its
 * frame base and its variables in their scopes; none where the module has
 * no DWARF.
 * @param {(name: string) => Uint8Array | null} sectionOf the bytes of a custom section of the module, by name
 * @returns {FunctionScope[]}
 */
export function functionScopes(sectionOf) {
  const info = sectionOf('.debug_info');
  const abbrev = sectionOf('.debug_abbrev');
  if (!info || !abbrev) return [];
  const entries = entriesOf(info, abbrev, sectionOf('.debug_str') ?? new Uint8Array(0));
  const nameOf = (entry, depth = 0) => {
    const named = entry.attributes.get(attributes.name);
    if (typeof named === 'string' || depth > 4) return named ?? '';
    const other = entry.attributes.get(scopeAttributes.declaredAt) ?? entry.attributes.get(scopeAttributes.abstractOrigin);
    const found = other && entries.byOffset.get(other.ref);
    return found ? nameOf(found, depth + 1) : '';
  };
  /** @type {FunctionScope[]} */
  const functions = [];
  const collect = (definition, range) => {
    /** @type {ScopedPlace[]} */
    const variables = [];
    const visit = (list, scope) => {
      for (const entry of list) {
        if (entry.tag === tags.formalParameter || entry.tag === tags.variable) {
          const offset = frameOffset(entry.attributes.get(attributes.location));
          const name = nameOf(entry);
          if (offset === null || !name || entry.attributes.has(scopeAttributes.artificial)) continue;
          variables.push({
            name, parameter: entry.tag === tags.formalParameter, offset, scopes: [scope],
            type: valueTypeOf(entries, entry.attributes.get(attributes.type)), line: Number(entry.attributes.get(scopeAttributes.declLine) ?? 0),
          });
        } else if (entry.tag === scopeTags.lexicalBlock) {
          visit(entry.children, rangeOf(entry) ?? scope);
        }
      }
    };
    visit(definition.children, range);
    functions.push({
      name: nameOf(definition), low: range[0], high: range[1], frameBase: frameBaseOf(definition.attributes.get(attributes.frameBase)), variables,
    });
  };
  const walk = (list) => {
    for (const entry of list) {
      const range = entry.tag === tags.subprogram ? rangeOf(entry) : null;
      if (range && range[0] !== 0xffffffff && range[0] !== 0) collect(entry, range);
      else if (entry.tag !== tags.subprogram) walk(entry.children);
    }
  };
  walk(entries.tops);
  return functions.sort((one, other) => one.low - other.low);
}
