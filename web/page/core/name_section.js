// Reads the function names of a WebAssembly name section, and the LEB128
// numbers of its format. The build cuts each program's section down with it
// (tools/keep_function_names.js, under node), the page finds the watched
// functions with it (call_recorder.js) and the Worker rewrites modules.

// The unsigned LEB128 number at offset in bytes, and the offset after it.
export function readUnsigned(bytes, offset) {
  let value = 0;
  let shift = 0;
  let byte;
  do {
    byte = bytes[offset++];
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
  } while (byte & 0x80);
  return { value, offset };
}

// The signed LEB128 number at offset in bytes, and the offset after it.
export function readSigned(bytes, offset) {
  let value = 0;
  let shift = 0;
  let byte;
  do {
    byte = bytes[offset++];
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
  } while (byte & 0x80);
  return { value: byte & 0x40 ? value - 2 ** shift : value, offset };
}

// The bytes of value as an unsigned LEB128 number.
export function writeUnsigned(value) {
  const out = [];
  do {
    let byte = value & 0x7f;
    value = Math.floor(value / 128);
    if (value) byte |= 0x80;
    out.push(byte);
  } while (value);
  return out;
}

// The bytes of value, an integer of 32 bits, as a signed LEB128 number.
export function writeSigned(value) {
  const out = [];
  for (;;) {
    const byte = value & 0x7f;
    value >>= 7;
    if ((value === 0 && !(byte & 0x40)) || (value === -1 && byte & 0x40)) {
      out.push(byte);
      return out;
    }
    out.push(byte | 0x80);
  }
}

// The function names in the payload of a name section (the bytes after
// its own name), as [function index, name] pairs.
export function functionNames(payload) {
  const decoder = new TextDecoder();
  let offset = 0;
  while (offset < payload.length) {
    const id = payload[offset++];
    const size = readUnsigned(payload, offset);
    if (id === 1) {
      let at = readUnsigned(payload, size.offset);
      const names = [];
      for (let count = at.value; count > 0; count--) {
        const index = readUnsigned(payload, at.offset);
        const length = readUnsigned(payload, index.offset);
        const end = length.offset + length.value;
        names.push([index.value, decoder.decode(payload.subarray(length.offset, end))]);
        at = { value: 0, offset: end };
      }
      return names;
    }
    offset = size.offset + size.value;
  }
  return [];
}
