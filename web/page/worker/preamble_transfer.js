// How the build's preambles (preambles.js) come to the learner's Worker:
// each fetched once, at the learner's first change of its file, compressed
// on the wire as the site carries it, and kept in the browser's Cache
// Storage beside the compiler that it was made by, so that a later visit
// fetches it no more. A compile takes a preamble only once it has come,
// and compiles as without it until then. No DOM: it runs in the Worker,
// and under node in the tests.
import { decompressed } from './compiler_transfer.js';

/**
 * @param {{ base: URL, fetchFile: (url: URL) => Promise<Response>, cache: () => Promise<Cache | null> }} parts
 *   base is the site's versions/, which holds preambles.json; cache resolves to the compiler's
 *   Cache Storage, or null where the page has none
 */
export function createPreambleTransfer({ base, fetchFile, cache }) {
  /** @type {Promise<import('./preambles.js').PreambleManifest> | null} */
  let manifest = null;
  /** @type {Map<string, Promise<Uint8Array | null>>} */
  const asked = new Map();
  /** @type {Map<string, Uint8Array>} */
  const arrived = new Map();

  const manifestOnce = () => {
    manifest ??= fetchFile(new URL('preambles.json', base)).then((response) => {
      if (!response.ok) throw new Error(`preambles.json could not be loaded (${response.status})`);
      return response.json();
    });
    manifest.catch(() => { manifest = null; });
    return manifest;
  };

  // The preamble's bytes, from the cache or the site, taken as they have
  // come. It is kept under its digest, so that a build with other sources
  // fetches its own; the one it replaces is let go.
  async function bytesOf(path) {
    const { codec, files } = await manifestOnce();
    const entry = files[path];
    if (!entry) return null;
    const url = new URL(entry.stored, base);
    const key = `${url.href}?${entry.digest}`;
    const store = await cache();
    const kept = store && await store.match(key);
    if (kept) {
      const bytes = new Uint8Array(await kept.arrayBuffer());
      arrived.set(path, bytes);
      return bytes;
    }
    const response = await fetchFile(url);
    if (!response.ok || !response.body) throw new Error(`${entry.stored} could not be loaded (${response.status})`);
    const bytes = new Uint8Array(await new Response(decompressed(response.body, codec)).arrayBuffer());
    arrived.set(path, bytes);
    // A cache that fails keeps nothing: the next visit fetches it again.
    if (store) {
      try {
        for (const old of await store.keys()) if (old.url.startsWith(`${url.href}?`) && old.url !== key) await store.delete(old);
        await store.put(key, new Response(bytes));
      } catch {
        // kept in the Worker all the same
      }
    }
    return bytes;
  }

  return {
    /**
     * Starts the fetch of the unit's preamble, where it has not been asked for.
     * @param {string} path the unit's path, as sources.json lists it
     * @returns {Promise<Uint8Array | null>} the preamble, or null where the build made none
     */
    fetchFor(path) {
      if (!asked.has(path)) {
        const getting = bytesOf(path);
        getting.catch(() => asked.delete(path));
        asked.set(path, getting);
      }
      return /** @type {Promise<Uint8Array | null>} */ (asked.get(path));
    },
    /**
     * The unit's preamble where it has come, else null.
     * @param {string} path
     */
    arrived: (path) => arrived.get(path) ?? null,
  };
}
