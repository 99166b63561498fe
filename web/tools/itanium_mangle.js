// The symbol that the Itanium C++ ABI (which Clang and Emscripten follow)
// gives a function, from its signature as C++ prints it and the name
// section spells it: "exchange_sort(int*, int, int (*)(int, int))" is
// _Z13exchange_sortPiiPFiiiE. It knows what the project's exports need:
// names in namespaces, the built-in types, const, pointers, references and
// pointers to functions, with the ABI's substitutions of repeated types.

const builtinCodes = {
  void: 'v', bool: 'b', char: 'c', 'signed char': 'a', 'unsigned char': 'h', short: 's', 'unsigned short': 't',
  int: 'i', 'unsigned int': 'j', long: 'l', 'unsigned long': 'm', 'long long': 'x', 'unsigned long long': 'y',
  float: 'f', double: 'd', 'long double': 'e',
};
// The words that make one built-in type, in the order C++ prints them.
const typeWords = new Set(['const', 'signed', 'unsigned', 'short', 'long', 'int', 'char', 'bool', 'void', 'float', 'double']);

// A reader of the signature's text, word by word.
function reader(text) {
  let at = 0;
  const skipSpace = () => { while (text[at] === ' ') at++; };
  return {
    peekWord() {
      skipSpace();
      return /^[A-Za-z_]\w*/.exec(text.slice(at))?.[0] ?? null;
    },
    take(expected) {
      skipSpace();
      if (!text.startsWith(expected, at)) throw new Error(`expected ${expected} at ${at} in ${text}`);
      at += expected.length;
    },
    takes(expected) {
      skipSpace();
      if (!text.startsWith(expected, at)) return false;
      at += expected.length;
      return true;
    },
    atEnd() { skipSpace(); return at === text.length; },
  };
}

// A type: { builtin } | { pointer: type } | { reference: type } |
// { constant: type } | { returns: type, parameters: [type] }.
function readType(words) {
  const base = [];
  for (let word = words.peekWord(); word !== null && typeWords.has(word); word = words.peekWord()) {
    words.take(word);
    base.push(word);
  }
  const constant = base.includes('const');
  let name = base.filter((word) => word !== 'const').join(' ');
  if (name === 'unsigned') name = 'unsigned int';
  if (name === 'signed' || name === 'signed int') name = 'int';
  if (!Object.hasOwn(builtinCodes, name)) throw new Error(`no built-in type is called "${name}"`);
  let type = constant ? { constant: { builtin: name } } : { builtin: name };
  for (;;) {
    if (words.takes('*')) type = { pointer: type };
    else if (words.takes('&')) type = { reference: type };
    else if (words.peekWord() === 'const') { words.take('const'); type = { constant: type }; }
    else break;
  }
  if (words.takes('(*)')) type = { pointer: { returns: type, parameters: readParameters(words) } };
  return type;
}

function readParameters(words) {
  words.take('(');
  const parameters = [];
  if (words.takes(')')) return parameters;
  do parameters.push(readType(words)); while (words.takes(','));
  words.take(')');
  return parameters;
}

// The code of a type, with no substitution: repeats are known by it.
function wholeCode(type) {
  if (type.builtin) return builtinCodes[type.builtin];
  if (type.pointer) return `P${wholeCode(type.pointer)}`;
  if (type.reference) return `R${wholeCode(type.reference)}`;
  if (type.constant) return `K${wholeCode(type.constant)}`;
  return `F${wholeCode(type.returns)}${type.parameters.map(wholeCode).join('') || 'v'}E`;
}

// Encodes types in order, numbering each that the ABI may refer back to
// (every one but a built-in) as it is first met, its parts before it;
// seen holds what was numbered before (a nested name's prefixes).
function encoder(seen) {
  const reference = (index) => (index === 0 ? 'S_' : `S${(index - 1).toString(36).toUpperCase()}_`);
  function encode(type) {
    if (type.builtin) return builtinCodes[type.builtin];
    const whole = wholeCode(type);
    if (seen.includes(whole)) return reference(seen.indexOf(whole));
    let code;
    if (type.pointer) code = `P${encode(type.pointer)}`;
    else if (type.reference) code = `R${encode(type.reference)}`;
    else if (type.constant) code = `K${encode(type.constant)}`;
    else code = `F${encode(type.returns)}${parametersCode(type.parameters)}E`;
    seen.push(whole);
    return code;
  }
  function parametersCode(parameters) {
    return parameters.length ? parameters.map(encode).join('') : 'v';
  }
  return parametersCode;
}

/**
 * The mangled symbol of a function's signature.
 * @param {string} signature such as "exchange_sort(int*, int, int (*)(int, int))"
 * @returns {string}
 */
export function mangledName(signature) {
  const open = signature.indexOf('(', signature.startsWith('(anonymous namespace)') ? '(anonymous namespace)'.length : 0);
  const qualified = signature.slice(0, open).trim().replace(/^\(anonymous namespace\)/, '_GLOBAL__N_1').split('::');
  const words = reader(signature.slice(open));
  const parameters = readParameters(words);
  if (!words.atEnd()) throw new Error(`${signature} goes on after its parameters`);
  const names = qualified.map((part) => `${part.length}${part}`);
  // The namespaces that hold the name may be referred back to, outermost first.
  const prefixes = names.slice(0, -1).map((unused, index) => `N${names.slice(0, index + 1).join('')}`);
  const encodedParameters = encoder(prefixes)(parameters);
  return `_Z${names.length > 1 ? `N${names.join('')}E` : names[0]}${encodedParameters}`;
}
