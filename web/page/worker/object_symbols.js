// What a WebAssembly object file, as Clang writes it, defines: the
// functions of its symbol table (in its "linking" section) that other
// files may call, by name, and their names as C++ wrote them. Plain data
// in, plain data out, so that it runs in a Worker and under node.
import { readUnsigned } from '../core/name_section.js';

const functionSymbol = 0;
const dataSymbol = 1;
const sectionSymbol = 3;
const weakBinding = 0x1;
const localBinding = 0x2;
const undefinedSymbol = 0x10;
const explicitName = 0x40;
const symbolTable = 8;

// The custom section called wanted in the module's bytes, or null.
function customSection(bytes, wanted) {
  const decoder = new TextDecoder();
  let offset = 8;
  while (offset < bytes.length) {
    const id = bytes[offset++];
    const size = readUnsigned(bytes, offset);
    const end = size.offset + size.value;
    if (id === 0) {
      const length = readUnsigned(bytes, size.offset);
      const name = decoder.decode(bytes.subarray(length.offset, length.offset + length.value));
      if (name === wanted) return bytes.subarray(length.offset + length.value, end);
    }
    offset = end;
  }
  return null;
}

// The names of the functions that the object defines and exposes (neither
// static nor in an unnamed namespace), in the order of its symbol table.
export function definedFunctionSymbols(bytes) {
  const linking = customSection(bytes, 'linking');
  if (!linking) return [];
  const decoder = new TextDecoder();
  const names = [];
  let offset = readUnsigned(linking, 0).offset;
  while (offset < linking.length) {
    const type = linking[offset++];
    const size = readUnsigned(linking, offset);
    const end = size.offset + size.value;
    if (type === symbolTable) {
      const symbols = readUnsigned(linking, size.offset);
      let at = { offset: symbols.offset };
      for (let count = symbols.value; count > 0; count--) {
        const kind = linking[at.offset];
        const flags = readUnsigned(linking, at.offset + 1);
        at = { offset: flags.offset };
        let name = null;
        if (kind === dataSymbol) {
          at = readName(linking, at.offset, decoder);
          if (!(flags.value & undefinedSymbol)) {
            for (let field = 0; field < 3; field++) at = { offset: readUnsigned(linking, at.offset).offset };
          }
        } else if (kind === sectionSymbol) {
          at = { offset: readUnsigned(linking, at.offset).offset };
        } else {
          at = { offset: readUnsigned(linking, at.offset).offset };
          if (!(flags.value & undefinedSymbol) || flags.value & explicitName) {
            const named = readName(linking, at.offset, decoder);
            at = named;
            name = named.name;
          }
        }
        const exposed = !(flags.value & (undefinedSymbol | localBinding | weakBinding));
        if (kind === functionSymbol && exposed && name) names.push(name);
      }
    }
    offset = end;
  }
  return names;
}

function readName(bytes, offset, decoder) {
  const length = readUnsigned(bytes, offset);
  const end = length.offset + length.value;
  return { name: decoder.decode(bytes.subarray(length.offset, end)), offset: end };
}

// The built-in types as the Itanium C++ ABI names a parameter's type.
const builtinTypes = 'vwbcahstijlmxynofdegz';

// The C++ name and parameter count of a symbol: "_Z13by_last_digitii" is
// by_last_digit with 2, "_ZN2my6helperEi" my::helper with 1, and an extern
// "C" "plain" is plain, its parameters unknown (null). A name this cannot
// read (an operator, a template) gives null.
/**
 * @param {string} symbol
 * @returns {{ name: string, parameters: number | null } | null}
 */
export function cppName(symbol) {
  if (!symbol.startsWith('_Z')) return /^[A-Za-z_]\w*$/.test(symbol) ? { name: symbol, parameters: null } : null;
  let at = 2;
  const parts = [];
  const nested = symbol[at] === 'N';
  if (nested) at++;
  for (;;) {
    const digits = /^\d+/.exec(symbol.slice(at));
    if (!digits) return null;
    at += digits[0].length;
    parts.push(symbol.slice(at, at + Number(digits[0])));
    at += Number(digits[0]);
    if (!nested || symbol[at] === 'E') break;
  }
  if (nested) at++;
  return { name: parts.join('::'), parameters: parameterCount(symbol.slice(at)) };
}

// Counts the parameters of built-in types, each perhaps a pointer or
// reference to one and const; null for any other.
function parameterCount(encoded) {
  if (encoded === 'v') return 0;
  let count = 0;
  for (let at = 0; at < encoded.length; count++) {
    while ('PRKV'.includes(encoded[at]) && at < encoded.length) at++;
    if (!builtinTypes.includes(encoded[at])) return null;
    at++;
  }
  return count;
}
