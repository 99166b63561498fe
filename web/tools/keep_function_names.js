// Cuts a program's WebAssembly name section down to the functions that the
// page watches, so that the page can find them in the function table by name
// without loading the names of the other few hundred. The code and every
// other section stay byte for byte as the linker wrote them.
//
//   node keep_function_names.js PROGRAM.wasm
//
// The names kept are those that the program catalogue says of PROGRAM,
// spelt as the name section spells them ("growing_rule(int, int)").
import fs from 'node:fs';
import path from 'node:path';
import { functionNames, readUnsigned, writeUnsigned } from '../page/core/name_section.js';
import { programEntry, watchedFunctions } from '../page/core/program_catalogue.js';

const unsigned = (value) => Buffer.from(writeUnsigned(value));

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
  const [wasmFile] = process.argv.slice(2);
  if (!wasmFile) {
    console.error('usage: node keep_function_names.js PROGRAM.wasm');
    process.exit(2);
  }
  const wanted = new Set(watchedFunctions(programEntry(path.basename(wasmFile, '.wasm'))));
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
        kept = functionNames(bytes.subarray(nameEnd, end)).filter(([, functionName]) => wanted.has(functionName));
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
