// Lays out the compiler of the learner's rule (the pinned @yowasp/clang's
// gen/ folder) in the site as it travels: its bundle as it is, every other
// file compressed, and transfer.json, which tells the learner's Worker
// (page/worker/compiler_transfer.js) each file's compressed name and sizes,
// the codec, and the version that its cache is kept under.
//
//   node pack_compiler.js GEN_DIR OUTPUT_DIR [gzip|zstd [ZSTD]]
//
// gzip is node's own; zstd is the zstd tool, at ZSTD or on the path.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { codecSuffix, compress } from './compress.js';

const [genDir, outputDir, codec = 'gzip', zstdTool = 'zstd'] = process.argv.slice(2);
if (!genDir || !outputDir || !['gzip', 'zstd'].includes(codec)) {
  console.error('usage: node pack_compiler.js GEN_DIR OUTPUT_DIR [gzip|zstd [ZSTD]]');
  process.exit(2);
}

fs.mkdirSync(outputDir, { recursive: true });
const version = crypto.createHash('sha256');
const files = {};
for (const name of fs.readdirSync(genDir).sort()) {
  const bytes = fs.readFileSync(path.join(genDir, name));
  version.update(name).update(bytes);
  if (name === 'bundle.js') {
    fs.writeFileSync(path.join(outputDir, name), bytes);
    continue;
  }
  const packed = compress(bytes, codec, zstdTool);
  fs.writeFileSync(path.join(outputDir, `${name}${codecSuffix[codec]}`), packed);
  files[name] = { stored: `${name}${codecSuffix[codec]}`, bytes: bytes.length, wire: packed.length };
}
const manifest = { version: version.digest('hex').slice(0, 16), codec, files };
fs.writeFileSync(path.join(outputDir, 'transfer.json'), `${JSON.stringify(manifest, null, 2)}\n`);
