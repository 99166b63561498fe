// Cuts a program's WebAssembly name section down to the functions that the
// page watches, so that the page can find them in the function table by name
// without loading the names of the other few hundred. The code and every
// other section stay byte for byte as the linker wrote them.
//
//   node keep_function_names.js PROGRAM.wasm NAMES_FILE
//
// NAMES_FILE holds one function name per line, as the name section spells it
// (for example "growing_rule(int, int)"); lines starting with # are comments.
import fs from 'node:fs';
import { readUnsigned, functionNames } from '../page/name_section.js';

function unsigned(value) {
  const out = [];
  do {
    let byte = value & 0x7f;
    value = Math.floor(value / 128);
    if (value) byte |= 0x80;
    out.push(byte);
  } while (value);
  return Buffer.from(out);
}

function withLength(content) {
  return Buffer.concat([unsigned(content.length), content]);
}

function nameSection(names) {
  const entries = names.map(([index, name]) => Buffer.concat([unsigned(index), withLength(Buffer.from(name, 'utf8'))]));
  const subsection = withLength(Buffer.concat([unsigned(names.length), ...entries]));
  const payload = Buffer.concat([withLength(Buffer.from('name')), Buffer.from([1]), subsection]);
  return Buffer.concat([Buffer.from([0]), withLength(payload)]);
}

function main() {
  const [wasmFile, namesFile] = process.argv.slice(2);
  if (!wasmFile || !namesFile) {
    console.error('usage: node keep_function_names.js PROGRAM.wasm NAMES_FILE');
    process.exit(2);
  }
  const wanted = new Set(fs.readFileSync(namesFile, 'utf8').split('\n')
    .map((line) => line.trim()).filter((line) => line && !line.startsWith('#')));
  const bytes = fs.readFileSync(wasmFile);
  const parts = [bytes.subarray(0, 8)];
  let kept = null;
  let offset = 8;
  while (offset < bytes.length) {
    const start = offset;
    const id = bytes[offset];
    const size = readUnsigned(bytes, offset + 1);
    const end = size.offset + size.value;
    const section = bytes.subarray(start, end);
    if (id === 0) {
      const nameLength = readUnsigned(bytes, size.offset);
      const nameEnd = nameLength.offset + nameLength.value;
      if (bytes.subarray(nameLength.offset, nameEnd).toString('utf8') === 'name') {
        kept = functionNames(bytes.subarray(nameEnd, end)).filter(([, name]) => wanted.has(name));
        parts.push(nameSection(kept));
        offset = end;
        continue;
      }
    }
    parts.push(section);
    offset = end;
  }
  if (kept === null) {
    console.error(`${wasmFile} has no name section: link it with --profiling-funcs`);
    process.exit(1);
  }
  fs.writeFileSync(wasmFile, Buffer.concat(parts));
}

main();
