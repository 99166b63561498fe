// What the learner's file defines, read from the LLVM IR that Clang makes of
// it (-S -emit-llvm -g), before any object is made: each function with its
// symbol, its C++ name, the line it is defined on and its type as C++ wrote
// it (from the debug information), and each global with its size and line.
// Plain text in, plain data out: it runs in the learner's Worker and under
// node.

/**
 * A function that the file defines.
 * @typedef {object} DefinedFunction
 * @property {string} symbol the linker's name, as the object file holds it
 * @property {string} name its C++ name, as the learner wrote it ("my::by_size")
 * @property {string | null} file the file it is defined in, as Clang was handed it
 * @property {number | null} line the line it is defined on, from 1
 * @property {boolean} external whether another file can call it: not static, not in an
 *   unnamed namespace, not inline nor a template's instance (whose copies any file may make)
 * @property {string[] | null} type C++'s names of its result and its parameters' types, the
 *   typedefs seen through ("int", "int", "int"), or null where the IR does not tell
 *
 * @typedef {{ symbol: string, name: string, line: number | null, bytes: number }} DefinedGlobal
 */

// A name of the IR, quoted or not, as text: "\C3\B6" stands for the bytes
// of a UTF-8 character.
function decodeName(text) {
  if (!text.startsWith('"')) return text;
  const bytes = [];
  const inner = text.slice(1, -1);
  for (let at = 0; at < inner.length; at++) {
    if (inner[at] === '\\' && /^[0-9A-Fa-f]{2}$/.test(inner.slice(at + 1, at + 3))) {
      bytes.push(Number.parseInt(inner.slice(at + 1, at + 3), 16));
      at += 2;
    } else {
      bytes.push(...new TextEncoder().encode(inner[at]));
    }
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

// The fields of one metadata node, "name: "x", line: 4, type: !12", by name;
// strings keep their quotes' content decoded, references stay "!12".
function fieldsOf(text) {
  const fields = {};
  for (const [, key, value] of text.matchAll(/(\w+): ("(?:[^"\\]|\\.)*"|[^,]+)/g)) {
    fields[key] = value.startsWith('"') ? decodeName(value) : value.trim();
  }
  return fields;
}

// Every metadata node of the module, by its number: { kind, fields } for a
// specialised node (!DISubprogram(...)), { items } for a tuple (!{...}).
function metadataOf(lines) {
  const nodes = new Map();
  for (const line of lines) {
    const node = /^!(\d+) = (?:distinct )?!(\w*)(\(|\{)(.*)[)}]$/.exec(line);
    if (!node) continue;
    const [, number, kind, open, body] = node;
    nodes.set(`!${number}`, open === '{'
      ? { kind: 'tuple', items: body.split(',').map((item) => item.trim()).filter(Boolean) }
      : { kind, fields: fieldsOf(body) });
  }
  return nodes;
}

// C++'s name of a debug type, through typedefs, const and volatile; null
// for the void of a result.
function typeName(nodes, reference) {
  if (reference === 'null') return 'void';
  const node = nodes.get(reference);
  if (!node || !node.fields) return null;
  const { tag, baseType, name } = node.fields;
  if (node.kind === 'DIBasicType') return name;
  if (node.kind === 'DIDerivedType' && ['DW_TAG_typedef', 'DW_TAG_const_type', 'DW_TAG_volatile_type'].includes(tag)) {
    return baseType ? typeName(nodes, baseType) : null;
  }
  if (node.kind === 'DIDerivedType' && tag === 'DW_TAG_pointer_type') return `${baseType ? typeName(nodes, baseType) : 'void'} *`;
  if (node.kind === 'DIDerivedType' && tag === 'DW_TAG_reference_type') return `${typeName(nodes, baseType)} &`;
  return name ?? null;
}

// The C++ name of a subprogram with the namespaces that hold it.
function qualifiedName(nodes, subprogram) {
  const parts = [subprogram.fields.name];
  for (let scope = nodes.get(subprogram.fields.scope); scope && scope.kind === 'DINamespace'; scope = nodes.get(scope.fields.scope)) {
    parts.unshift(scope.fields.name ?? '(anonymous namespace)');
  }
  return parts.join('::');
}

// The size in bytes of an IR type, as wasm32 lays it out: the structs that
// Clang writes are already padded, so each takes the sum of its fields.
function typeSize(type, structs) {
  const text = type.trim();
  const array = /^\[(\d+) x (.*)\]$/.exec(text);
  if (array) return Number(array[1]) * typeSize(array[2], structs);
  if (/^<?\{.*\}>?$/.test(text)) return splitFields(text.replace(/^<?\{|\}>?$/g, '')).reduce((sum, field) => sum + typeSize(field, structs), 0);
  if (text.startsWith('%')) return structs.has(text) ? typeSize(structs.get(text), structs) : 0;
  const integer = /^i(\d+)$/.exec(text);
  if (integer) return Math.ceil(Number(integer[1]) / 8);
  return { ptr: 4, float: 4, double: 8, fp128: 16 }[text] ?? 0;
}

// The fields of a struct type's body, split at its own commas only.
function splitFields(body) {
  const fields = [];
  let depth = 0;
  let start = 0;
  for (let at = 0; at < body.length; at++) {
    if ('[{<'.includes(body[at])) depth++;
    else if (']}>'.includes(body[at])) depth--;
    else if (body[at] === ',' && depth === 0) {
      fields.push(body.slice(start, at));
      start = at + 1;
    }
  }
  if (body.slice(start).trim()) fields.push(body.slice(start));
  return fields;
}

const name = '(@(?:"(?:[^"\\\\]|\\\\.)*"|[-\\w.$]+))';
const definitionPattern = new RegExp(`^define ([^@]*)${name}\\(.*\\)[^!]*(?:!dbg (!\\d+))?`);
const globalPattern = new RegExp(`^${name} = ((?:[a-z_]+ )*)(?:global|constant) (.*?)(?:, align \\d+)?(?:, !dbg (!\\d+))?$`);
const localLinkage = /\b(internal|private|linkonce_odr|linkonce|weak_odr|weak|available_externally)\b/;

// The type of a global's initialiser, which comes first in what follows
// "global": a type, then its value.
function initialiserType(rest) {
  let depth = 0;
  for (let at = 0; at < rest.length; at++) {
    if ('[{<('.includes(rest[at])) depth++;
    else if (']}>)'.includes(rest[at])) depth--;
    else if (rest[at] === ' ' && depth === 0) return rest.slice(0, at);
  }
  return rest;
}

// The global that each initialiser of a global (a __cxx_global_var_init
// function, which Clang makes for a global whose value is not a constant)
// gives its value to: the first of the file's globals that its body names.
function initialisedGlobals(lines, globals) {
  const named = new Map(globals.filter((global) => global.line !== null).map((global) => [global.symbol, global.name]));
  const initialised = new Map();
  let current = null;
  for (const line of lines) {
    const defined = definitionPattern.exec(line);
    if (defined) {
      const symbol = decodeName(defined[2].slice(1));
      current = /^__cxx_global_var_init/.test(symbol) ? symbol : null;
    } else if (line === '}') {
      current = null;
    } else if (current && !initialised.has(current)) {
      const global = [...line.matchAll(new RegExp(name, 'g'))].map((match) => decodeName(match[1].slice(1)))
        .find((symbol) => named.has(symbol));
      if (global) initialised.set(current, named.get(global));
    }
  }
  return initialised;
}

/**
 * @param {string} ir the module's text
 * @returns {{ functions: DefinedFunction[], globals: DefinedGlobal[], initialised: Map<string, string> }}
 *   in the order the file defines them; initialised gives, for each function that initialises a
 *   global, the global's name
 */
export function readModule(ir) {
  const lines = ir.split('\n');
  const nodes = metadataOf(lines);
  const structs = new Map(lines.flatMap((line) => {
    const found = /^(%[-\w.$"]+) = type (.*)$/.exec(line);
    return found ? [[found[1], found[2]]] : [];
  }));
  const functions = [];
  const globals = [];
  for (const line of lines) {
    const defined = definitionPattern.exec(line);
    if (defined) {
      functions.push(definedFunction(nodes, defined));
      continue;
    }
    const global = globalPattern.exec(line);
    if (global) globals.push(definedGlobal(nodes, structs, global));
  }
  return { functions, globals, initialised: initialisedGlobals(lines, globals) };
}

// found: the definition's line, as definitionPattern reads it.
function definedFunction(nodes, found) {
  const [, linkage, symbolText, debug] = found;
  const subprogram = debug ? nodes.get(debug) : null;
  const typeNode = subprogram && nodes.get(subprogram.fields.type);
  const types = typeNode && nodes.get(typeNode.fields.types);
  return {
    symbol: decodeName(symbolText.slice(1)),
    name: subprogram ? qualifiedName(nodes, subprogram) : decodeName(symbolText.slice(1)),
    file: subprogram ? nodes.get(subprogram.fields.file)?.fields?.filename ?? null : null,
    line: subprogram && subprogram.fields.line ? Number(subprogram.fields.line) : null,
    external: !localLinkage.test(linkage),
    type: types && types.items ? types.items.map((reference) => typeName(nodes, reference)) : null,
  };
}

// found: the global's line, as globalPattern reads it.
function definedGlobal(nodes, structs, found) {
  const [, symbolText, , rest, debug] = found;
  const expression = debug ? nodes.get(debug) : null;
  const variable = expression && expression.fields && nodes.get(expression.fields.var);
  return {
    symbol: decodeName(symbolText.slice(1)),
    name: variable ? variable.fields.name : decodeName(symbolText.slice(1)),
    line: variable && variable.fields.line ? Number(variable.fields.line) : null,
    bytes: typeSize(initialiserType(rest), structs),
  };
}
