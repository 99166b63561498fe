// The one way the page gets a file of the site, so that the same page runs
// served and as the single file that web/single_file.js makes. Served, each
// file is fetched beside the page; in the single file every file is already
// in the page, in <script type="application/json" id="site-files">, as
// { PATH: { type, text } or { type, base64 } }, and nothing is requested.

let embedded;
const compiled = new Map();

// Read at the first call, so that the data may stand anywhere before it. A
// Worker has no document, and so fetches.
function embeddedFiles() {
  if (embedded === undefined) {
    const data = typeof document === 'undefined' ? null : document.getElementById('site-files');
    embedded = data ? JSON.parse(data.textContent) : null;
  }
  return embedded;
}

function entry(path) {
  const file = embeddedFiles()[path];
  if (!file) throw new Error(`${path} is not in this page`);
  return file;
}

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

export async function text(path) {
  if (!embeddedFiles()) return (await fetched(path)).text();
  const file = entry(path);
  return file.text ?? new TextDecoder().decode(decodeBase64(file.base64));
}

export async function json(path) {
  return JSON.parse(await text(path));
}

export async function bytes(path) {
  if (!embeddedFiles()) return new Uint8Array(await (await fetched(path)).arrayBuffer());
  const file = entry(path);
  return file.text !== undefined ? new TextEncoder().encode(file.text) : decodeBase64(file.base64);
}

// Compiled once for every caller; each caller instantiates it afresh.
export function wasm(path) {
  if (!compiled.has(path)) {
    compiled.set(path, embeddedFiles()
      ? bytes(path).then((code) => WebAssembly.compile(code))
      : fetched(path).then((response) => WebAssembly.compileStreaming(response)));
  }
  return compiled.get(path);
}

// True in the single file, which carries every file of the site in itself.
export function allInPage() {
  return embeddedFiles() !== null;
}
