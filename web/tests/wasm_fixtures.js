// WebAssembly modules small enough to write by hand, for the node tests of
// the passes that rewrite the page's compiled code: LEB128 numbers, sized
// runs of bytes, and a module of one exported function `run` with one page
// of memory.

/** The unsigned LEB128 bytes of value. */
export const uleb = (value) => {
  const out = [];
  do {
    let byte = value & 0x7f;
    value >>>= 7;
    if (value) byte |= 0x80;
    out.push(byte);
  } while (value);
  return out;
};

/** The bytes after their count. */
export const sized = (bytes) => [...uleb(bytes.length), ...bytes];

/** A name, as a module writes it. */
export const text = (name) => sized([...new TextEncoder().encode(name)]);

/**
 * A module of one function, run(parameters) -> result (no result where
 * null), with the locals given ([count, type] groups) and the code as its
 * body, exported with a page of memory; and where that code begins, as a
 * code address.
 * @param {{ parameters?: number[], result: number | null, locals?: [number, number][], code: number[] }} parts
 */
export function oneFunctionModule({ parameters = [], result, locals = [], code }) {
  const declarations = [...uleb(locals.length), ...locals.flatMap(([count, type]) => [...uleb(count), type])];
  const body = sized([...declarations, ...code, 0x0b]);
  const bytes = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    0x01, ...sized([1, 0x60, ...sized(parameters), ...sized(result === null ? [] : [result])]),
    0x03, ...sized([1, 0]),
    0x05, ...sized([1, 0, 1]),
    0x07, ...sized([2, ...text('run'), 0x00, 0, ...text('memory'), 0x02, 0]),
    0x0a, ...sized([1, ...body]),
  ]);
  return { bytes, codeAddress: 1 + uleb(declarations.length + code.length + 1).length + declarations.length };
}
