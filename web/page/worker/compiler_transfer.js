// How the compiler's files come to the learner's Worker: compressed on the
// wire whatever the host does (the site carries them compressed, as the
// build's web/tools/pack_compiler.js writes them), decompressed as they come,
// and kept in the browser's Cache Storage, so that a later visit fetches
// none of them again. The compiler's own bundle fetches its files by name;
// the fetch it is given is this one, which counts their bytes on the wire.
import { Decompress } from 'fzstd';

/**
 * What the build wrote of the compiler's files (site/clang/transfer.json).
 * @typedef {{ version: string, codec: 'gzip' | 'zstd',
 *   files: { [name: string]: { stored: string, bytes: number, wire: number } } }} TransferManifest
 */

/**
 * The bytes of a stream, decompressed as they come.
 * @param {ReadableStream<any>} body
 * @param {'gzip' | 'zstd'} codec
 * @returns {ReadableStream<any>}
 */
export function decompressed(body, codec) {
  if (codec === 'gzip') return body.pipeThrough(new DecompressionStream('gzip'));
  let decoder;
  return body.pipeThrough(new TransformStream({
    start(controller) {
      decoder = new Decompress((chunk) => controller.enqueue(chunk));
    },
    transform(chunk) { decoder.push(chunk); },
    flush() { decoder.push(new Uint8Array(0), true); },
  }));
}

const typeOf = (name) => (name.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream');

/**
 * The browser's Cache Storage for this version of the compiler, where the
 * page may have it (a page served over plain HTTP from another host may
 * not), its older versions let go; else null.
 * @param {string} version
 * @returns {Promise<Cache | null>}
 */
export async function compilerCache(version) {
  if (typeof caches === 'undefined') return null;
  try {
    const name = `exchange-sort-demos-compiler-${version}`;
    for (const old of await caches.keys()) if (old.startsWith('exchange-sort-demos-compiler-') && old !== name) await caches.delete(old);
    return await caches.open(name);
  } catch {
    return null;
  }
}

// The file's bytes as the cache keeps them, where they are whole; else
// null, and a part kept is let go. A Worker ended while the cache was
// writing a file (a page reloaded while the compiler came) may leave a
// part of it there, in Firefox: that part, taken as the file, would make
// every later compile fail as the compiler will not load.
async function keptWhole(cache, address, size) {
  const kept = await cache.match(address);
  if (!kept) return null;
  const bytes = await kept.arrayBuffer();
  if (bytes.byteLength === size) return bytes;
  await cache.delete(address);
  return null;
}

/**
 * A fetch for the compiler's bundle: its files come from the cache, or
 * compressed from the site, and onProgress hears of their bytes on the wire
 * ({ stage: 'fetch', done, total }). Any other address is fetched as it is.
 * @param {{ base: URL, fetchFile: (url: URL, init?: RequestInit) => Promise<Response>,
 *   onProgress: () => (report: any) => void }} parts
 *   onProgress gives the listener of the request now being answered
 */
export async function compilerFetch({ base, fetchFile, onProgress }) {
  /** @type {TransferManifest} */
  const manifest = await (await fetchFile(new URL('transfer.json', base))).json();
  const cache = await compilerCache(manifest.version);
  const total = Object.values(manifest.files).reduce((sum, file) => sum + file.wire, 0);
  let done = 0;
  const counted = (bytes) => {
    done += bytes;
    onProgress()({ stage: 'fetch', done: Math.min(done, total), total });
  };
  return async function fetchCompilerFile(input, init) {
    // The compiler's bundle asks for its files by their whole address;
    // anything else is fetched as it was asked for.
    const url = new URL(String(input), base);
    const name = url.pathname.split('/').pop() ?? '';
    const ofCompiler = url.href.startsWith(base.href) && Object.hasOwn(manifest.files, name);
    if (!ofCompiler) return fetchFile(input, init);
    const file = manifest.files[name];
    const kept = cache && await keptWhole(cache, url.href, file.bytes);
    if (kept) {
      counted(file.wire);
      return new Response(kept, { headers: { 'Content-Type': typeOf(name) } });
    }
    const response = await fetchFile(new URL(file.stored, url));
    if (!response.ok || !response.body) throw new Error(`${name} could not be loaded (${response.status})`);
    const wire = response.body.pipeThrough(new TransformStream({
      transform(chunk, controller) {
        counted(chunk.length);
        controller.enqueue(chunk);
      },
    }));
    const whole = new Response(decompressed(wire, manifest.codec), { headers: { 'Content-Type': typeOf(name) } });
    if (!cache) return whole;
    // What the cache keeps is read as it is written: the clone is read by it.
    cache.put(url.href, whole.clone()).catch(() => {});
    return whole;
  };
}
