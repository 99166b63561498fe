// The line table of a linked WebAssembly module, read from its DWARF
// .debug_line section (versions 4 and 5, as Clang writes them at -g), so
// that a code address, where a module stopped, can be named by its file and
// line. In a WebAssembly module a code address is an offset into the code
// section's payload. Plain bytes in, plain data out: it runs in the
// learner's Worker, and under node in the tests.
import { readSigned, readUnsigned } from '../core/name_section.js';
import { section, sectionsOf } from './wasm_reader.js';

/**
 * One row of the line program, as `llvm-dwarfdump --debug-line` lists it:
 * file is the index of the program's file table, as the unit numbers it;
 * statement and prologueEnd are its is_stmt and prologue_end flags.
 * @typedef {{ address: number, line: number, column: number, file: number, endSequence: boolean,
 *   statement: boolean, prologueEnd: boolean }} LineRow
 *
 * One unit's line program: its files by index (a path, its folder joined
 * on where DWARF gives one) and its rows.
 * @typedef {{ version: number, files: Map<number, string>, rows: LineRow[] }} LineProgram
 *
 * The stretches of code that each line covers, sorted by where they start.
 * @typedef {{ starts: number[], ends: number[], lines: number[], files: string[] }} LineTable
 */

const forms = { block: 0x09, data1: 0x0b, data2: 0x05, data4: 0x06, data8: 0x07, data16: 0x1e, string: 0x08, strp: 0x0e, udata: 0x0f, lineStrp: 0x1f };
const content = { path: 1, directoryIndex: 2 };

const decoder = new TextDecoder();

function cStringAt(bytes, offset) {
  let end = offset;
  while (end < bytes.length && bytes[end] !== 0) end++;
  return { value: decoder.decode(bytes.subarray(offset, end)), offset: end + 1 };
}

/**
 * The custom sections of the module whose names start with .debug_, by name.
 * @param {Uint8Array} module
 * @returns {Map<string, Uint8Array>}
 */
export function debugSections(module) {
  const found = new Map();
  for (const { id, start, end } of sectionsOf(module)) {
    if (id !== section.custom) continue;
    const title = readUnsigned(module, start);
    const name = decoder.decode(module.subarray(title.offset, title.offset + title.value));
    if (name.startsWith('.debug_')) found.set(name, module.subarray(title.offset + title.value, end));
  }
  return found;
}

/**
 * The module with its DWARF sections left out, as wasm-ld's --strip-debug
 * leaves it.
 * @param {Uint8Array} module
 */
export function withoutDebugSections(module) {
  const kept = sectionsOf(module).filter(({ id, start }) => {
    if (id !== section.custom) return true;
    const title = readUnsigned(module, start);
    return !decoder.decode(module.subarray(title.offset, title.offset + title.value)).startsWith('.debug_');
  });
  const parts = [module.subarray(0, 8), ...kept.map((each) => module.subarray(each.headerStart, each.end))];
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// A fixed-size number of size bytes, little-endian.
function fixed(bytes, offset, size) {
  let value = 0;
  for (let byte = size - 1; byte >= 0; byte--) value = value * 256 + bytes[offset + byte];
  return value;
}

// One entry of a version 5 directory or file table, by its formats.
function entryOf(bytes, offset, formats, strings, offsetSize) {
  const entry = {};
  let at = offset;
  for (const { type, form } of formats) {
    /** @type {string | number | null} */
    let value = null;
    if (form === forms.string) ({ value, offset: at } = cStringAt(bytes, at));
    else if (form === forms.lineStrp || form === forms.strp) {
      const table = strings.get(form === forms.lineStrp ? '.debug_line_str' : '.debug_str');
      value = table ? cStringAt(table, fixed(bytes, at, offsetSize)).value : '';
      at += offsetSize;
    } else if (form === forms.udata) ({ value, offset: at } = readUnsigned(bytes, at));
    else if (form === forms.data1 || form === forms.data2 || form === forms.data4 || form === forms.data8 || form === forms.data16) {
      const size = { [forms.data1]: 1, [forms.data2]: 2, [forms.data4]: 4, [forms.data8]: 8, [forms.data16]: 16 }[form];
      value = size <= 4 ? fixed(bytes, at, size) : null;
      at += size;
    } else if (form === forms.block) {
      const length = readUnsigned(bytes, at);
      at = length.offset + length.value;
    } else {
      throw new Error(`a line table entry of DWARF form 0x${form.toString(16)}`);
    }
    entry[type] = value;
  }
  return { entry, offset: at };
}

function formatsAt(bytes, offset) {
  const count = bytes[offset];
  const formats = [];
  let at = offset + 1;
  for (let each = 0; each < count; each++) {
    const type = readUnsigned(bytes, at);
    const form = readUnsigned(bytes, type.offset);
    formats.push({ type: type.value, form: form.value });
    at = form.offset;
  }
  return { formats, offset: at };
}

const joined = (folder, name) => (!folder || name.startsWith('/') ? name : `${folder.replace(/\/$/, '')}/${name}`);

// The directories and files of a unit's header, from offset, by version.
function fileTable(bytes, offset, version, strings, offsetSize) {
  const files = new Map();
  if (version >= 5) {
    const tables = [];
    let at = offset;
    for (let table = 0; table < 2; table++) {
      const described = formatsAt(bytes, at);
      const count = readUnsigned(bytes, described.offset);
      at = count.offset;
      const entries = [];
      for (let each = 0; each < count.value; each++) {
        const read = entryOf(bytes, at, described.formats, strings, offsetSize);
        entries.push(read.entry);
        at = read.offset;
      }
      tables.push(entries);
    }
    const [directories, names] = tables;
    names.forEach((entry, index) => {
      files.set(index, joined(directories[entry[content.directoryIndex] ?? 0]?.[content.path], entry[content.path] ?? ''));
    });
    return files;
  }
  const directories = [''];
  let at = offset;
  for (;;) {
    const folder = cStringAt(bytes, at);
    at = folder.offset;
    if (!folder.value) break;
    directories.push(folder.value);
  }
  for (let index = 1; ; index++) {
    const name = cStringAt(bytes, at);
    at = name.offset;
    if (!name.value) break;
    const folder = readUnsigned(bytes, at);
    at = readUnsigned(bytes, readUnsigned(bytes, folder.offset).offset).offset;
    files.set(index, joined(directories[folder.value], name.value));
  }
  return files;
}

// One unit's header at offset: where its program starts and ends, its
// files, and what its opcodes need.
function headerAt(bytes, offset, strings) {
  let unitLength = fixed(bytes, offset, 4);
  let at = offset + 4;
  let offsetSize = 4;
  if (unitLength === 0xffffffff) {
    unitLength = fixed(bytes, at, 8);
    at += 8;
    offsetSize = 8;
  }
  const end = at + unitLength;
  const version = fixed(bytes, at, 2);
  at += 2;
  let addressSize = 4;
  if (version >= 5) {
    addressSize = bytes[at];
    at += 2;
  }
  const headerLength = fixed(bytes, at, offsetSize);
  at += offsetSize;
  const programStart = at + headerLength;
  const minimumLength = bytes[at++];
  // Past the most operations an instruction has.
  if (version >= 4) at++;
  const defaultStatement = bytes[at++] !== 0;
  const lineBase = (bytes[at++] << 24) >> 24;
  const lineRange = bytes[at++];
  const opcodeBase = bytes[at++];
  const operandCounts = [0, ...bytes.subarray(at, at + opcodeBase - 1)];
  at += opcodeBase - 1;
  const files = fileTable(bytes, at, version, strings, offsetSize);
  return { version, files, programStart, end, addressSize, minimumLength, defaultStatement, lineBase, lineRange, opcodeBase, operandCounts };
}

// The rows that a unit's line program makes.
function rowsOf(bytes, { programStart, end, addressSize, minimumLength, defaultStatement, lineBase, lineRange, opcodeBase, operandCounts }) {
  const rows = [];
  const fresh = () => ({ address: 0, line: 1, column: 0, file: 1, statement: defaultStatement, prologueEnd: false });
  let state = fresh();
  const emit = (endSequence) => {
    rows.push({ ...state, endSequence });
    state.prologueEnd = false;
  };
  let at = programStart;
  while (at < end) {
    const opcode = bytes[at++];
    if (opcode >= opcodeBase) {
      const adjusted = opcode - opcodeBase;
      state.address += Math.floor(adjusted / lineRange) * minimumLength;
      state.line += lineBase + (adjusted % lineRange);
      emit(false);
    } else if (opcode === 0) {
      const length = readUnsigned(bytes, at);
      const sub = bytes[length.offset];
      if (sub === 1) {
        emit(true);
        state = fresh();
      } else if (sub === 2) {
        state.address = fixed(bytes, length.offset + 1, Math.min(addressSize, length.value - 1));
      }
      at = length.offset + length.value;
    } else if (opcode === 1) emit(false);
    else if (opcode === 2) {
      const advance = readUnsigned(bytes, at);
      state.address += advance.value * minimumLength;
      at = advance.offset;
    } else if (opcode === 3) {
      const advance = readSigned(bytes, at);
      state.line += advance.value;
      at = advance.offset;
    } else if (opcode === 4 || opcode === 5) {
      const value = readUnsigned(bytes, at);
      if (opcode === 4) state.file = value.value;
      else state.column = value.value;
      at = value.offset;
    } else if (opcode === 8) {
      state.address += Math.floor((255 - opcodeBase) / lineRange) * minimumLength;
    } else if (opcode === 9) {
      state.address += fixed(bytes, at, 2);
      at += 2;
    } else if (opcode === 6) {
      state.statement = !state.statement;
    } else if (opcode === 10) {
      state.prologueEnd = true;
    } else {
      // Flags that no stop is told by, and opcodes of later versions: skipped by their operands.
      for (let operand = 0; operand < operandCounts[opcode]; operand++) at = readUnsigned(bytes, at).offset;
    }
  }
  return rows;
}

/**
 * Every unit's line program in the module's .debug_line, in order; none
 * where the module has no DWARF.
 * @param {Uint8Array} module
 * @returns {LineProgram[]}
 */
export function linePrograms(module) {
  const sections = debugSections(module);
  const lines = sections.get('.debug_line');
  if (!lines) return [];
  const programs = [];
  for (let offset = 0; offset < lines.length;) {
    const header = headerAt(lines, offset, sections);
    programs.push({ version: header.version, files: header.files, rows: rowsOf(lines, header) });
    offset = header.end;
  }
  return programs;
}

// wasm-ld gives the code of a function it left out this address.
const leftOut = 0xffffffff;

/**
 * The stretches of code that each line covers, of the files that keep(path)
 * accepts; a file is named as keep answers for it.
 * @param {Uint8Array} module
 * @param {(path: string) => string | null} keep the name to give a file, or null to leave it out
 * @returns {LineTable}
 */
export function lineTable(module, keep) {
  const stretches = [];
  for (const { files, rows } of linePrograms(module)) {
    const named = new Map([...files].map(([index, path]) => [index, keep(path)]));
    /** @type {number | null} */
    let startsAt = null;
    rows.forEach((row, index) => {
      if (index === 0 || rows[index - 1].endSequence) startsAt = row.address;
      const next = rows[index + 1];
      const file = named.get(row.file);
      if (row.endSequence || !next || startsAt === leftOut || !file || row.line === 0 || next.address <= row.address) return;
      stretches.push({ start: row.address, end: next.address, line: row.line, file });
    });
  }
  stretches.sort((one, other) => one.start - other.start);
  return {
    starts: stretches.map((each) => each.start),
    ends: stretches.map((each) => each.end),
    lines: stretches.map((each) => each.line),
    files: stretches.map((each) => each.file),
  };
}

/**
 * The file and line of the code at a code address, or null where the table
 * holds none.
 * @param {LineTable} table
 * @param {number} address an offset into the code section's payload
 * @returns {{ file: string, line: number } | null}
 */
export function lineAt(table, address) {
  let low = 0;
  let high = table.starts.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (table.starts[middle] <= address) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (found < 0 || address >= table.ends[found]) return null;
  return { file: table.files[found], line: table.lines[found] };
}

/**
 * Where a statement of the files that keep(path) accepts starts: each
 * address that a row marked is_stmt names, past its function's prologue
 * (a debugger's step stops there, never in the prologue), with its file
 * and line; the last row at an address names it, as a debugger reads it.
 * Sorted by address.
 * @param {Uint8Array} module
 * @param {(path: string) => string | null} keep the name to give a file, or null to leave it out
 * @returns {{ address: number, file: string, line: number }[]}
 */
export function statementStarts(module, keep) {
  const starts = new Map();
  for (const { files, rows } of linePrograms(module)) {
    const named = new Map([...files].map(([index, path]) => [index, keep(path)]));
    let sequence = [];
    const close = () => {
      const prologue = sequence.findIndex((row) => row.prologueEnd);
      for (const row of sequence.slice(Math.max(prologue, 0))) {
        const file = named.get(row.file);
        if (row.statement && file && row.line !== 0) starts.set(row.address, { address: row.address, file, line: row.line });
        else starts.delete(row.address);
      }
      sequence = [];
    };
    for (const row of rows) {
      if (row.endSequence) {
        if (sequence.length && sequence[0].address !== leftOut) close();
        sequence = [];
      } else {
        sequence.push(row);
      }
    }
  }
  return [...starts.values()].sort((one, other) => one.address - other.address);
}
