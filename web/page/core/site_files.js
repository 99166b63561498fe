// The one way the page gets a file of the site, so that the same page runs
// served and as the single file that web/single_file.js makes. Served, each
// file is fetched beside the page; in the single file every file is already
// in the page, as { PATH: { type, text } or { type, base64 } }, which the
// page hands over, and nothing is requested. Under node the tests make a
// loader of the same shape that reads the built site from disk.

/**
 * What every use of the site's files asks of a loader.
 * @typedef {object} SiteFiles
 * @property {(path: string) => Promise<string>} text
 * @property {(path: string) => Promise<any>} json
 * @property {(path: string) => Promise<Uint8Array>} bytes
 * @property {(path: string) => Promise<WebAssembly.Module>} wasm compiled once for every caller
 * @property {() => boolean} allInPage true in the single file, which carries every file of the site
 * @property {(name: string) => Promise<Function>} [programFactory] a program's factory, where its
 *   script is not to be evaluated from its text: node loads it as the CommonJS file it is
 */

/**
 * @typedef {{ [path: string]: { type: string, text?: string, base64?: string } }} EmbeddedFiles
 */

async function fetched(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path} could not be loaded (${response.status})`);
  return response;
}

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/**
 * The site's files, fetched, or read from what embedded() gives: it is asked
 * at the first call, so that the data may stand anywhere in the page, and
 * gives null where the page carries none.
 * @param {() => EmbeddedFiles | null} [embedded]
 * @returns {SiteFiles}
 */
export function createSiteFiles(embedded = () => null) {
  /** @type {EmbeddedFiles | null | undefined} */
  let carried;
  const compiled = new Map();

  function carriedFiles() {
    if (carried === undefined) carried = embedded();
    return carried;
  }

  function entry(path) {
    const file = /** @type {EmbeddedFiles} */ (carriedFiles())[path];
    if (!file) throw new Error(`${path} is not in this page`);
    return file;
  }

  async function text(path) {
    if (!carriedFiles()) return (await fetched(path)).text();
    const file = entry(path);
    return file.text ?? new TextDecoder().decode(decodeBase64(file.base64));
  }

  async function bytes(path) {
    if (!carriedFiles()) return new Uint8Array(await (await fetched(path)).arrayBuffer());
    const file = entry(path);
    return file.text !== undefined ? new TextEncoder().encode(file.text) : decodeBase64(file.base64);
  }

  return {
    text,
    bytes,
    json: async (path) => JSON.parse(await text(path)),
    wasm(path) {
      if (!compiled.has(path)) {
        compiled.set(path, carriedFiles()
          ? bytes(path).then((code) => WebAssembly.compile(code))
          : fetched(path).then((response) => WebAssembly.compileStreaming(response)));
      }
      return compiled.get(path);
    },
    allInPage: () => carriedFiles() !== null,
  };
}
