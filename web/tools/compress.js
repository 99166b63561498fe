// How the build compresses what the site carries for the learner's Worker
// to decompress as it comes (page/worker/compiler_transfer.js): gzip by
// node itself, zstd by the zstd tool, at the path given or on the path.
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';

/** The codecs the site may carry its large files in, with the suffix of each. */
export const codecSuffix = { gzip: '.gz', zstd: '.zst' };

/**
 * The bytes, compressed with codec.
 * @param {Uint8Array} bytes
 * @param {'gzip' | 'zstd'} codec
 * @param {string} [zstdTool]
 */
export function compress(bytes, codec, zstdTool = 'zstd') {
  if (codec === 'gzip') return zlib.gzipSync(bytes, { level: 9 });
  return execFileSync(zstdTool || 'zstd', ['-19', '-T0', '-q', '-c'], { input: bytes, maxBuffer: 1 << 30 });
}
