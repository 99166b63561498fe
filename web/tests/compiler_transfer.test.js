// How the compiler's files come to the learner's Worker
// (web/page/worker/compiler_transfer.js), under node: a small stand-in of
// the compiler's folder packed by web/tools/pack_compiler.js with each codec,
// served by a stand-in fetch; each file comes back as it was, its bytes on
// the wire counted to the whole, and, with a stand-in of the browser's
// Cache Storage, a second Worker fetches none of them again.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pageModule, webDir } from './built_site.js';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'demos-transfer-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

// The compiler's folder in small: a bundle, a module, and a file of text,
// each large enough, compressed, to come in many pieces.
const gen = path.join(work, 'gen');
fs.mkdirSync(gen);
let seed = 1;
const numbers = Array.from({ length: 60000 }, () => { seed = (seed * 1103515245 + 12345) % 2 ** 31; return seed % 100000; });
const original = {
  'llvm.core.wasm': Buffer.concat([Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]), Buffer.from(Int32Array.from(numbers).buffer)]),
  'llvm-resources.tar': Buffer.from(numbers.map((number) => `int rule_${number}(int, int);\n`).join('')),
};
fs.writeFileSync(path.join(gen, 'bundle.js'), 'export const runClang = null;\n');
for (const [name, bytes] of Object.entries(original)) fs.writeFileSync(path.join(gen, name), bytes);

const zstdFound = (() => {
  try {
    execFileSync('zstd', ['--version']);
    return true;
  } catch {
    return false;
  }
})();

// A browser's Cache Storage as far as the Worker uses it.
function standInCaches() {
  const stores = new Map();
  return {
    stores,
    keys: async () => [...stores.keys()],
    delete: async (name) => stores.delete(name),
    open: async (name) => {
      if (!stores.has(name)) stores.set(name, new Map());
      const store = stores.get(name);
      return {
        match: async (url) => (store.has(url) ? new Response(store.get(url)) : undefined),
        put: async (url, response) => { store.set(url, new Uint8Array(await response.arrayBuffer())); },
        delete: async (url) => store.delete(url),
      };
    },
  };
}

const base = new URL('https://site.example/clang/');
// The bytes of all the compiler's files on the wire, as the manifest tells them.
const wireTotal = (manifest) => Object.values(manifest.files).reduce((sum, file) => sum + file.wire, 0);

// Packs the folder with the codec, and a fetch of the site that notes each name asked for.
function packedSite(codec) {
  const site = path.join(work, codec);
  execFileSync(process.execPath, [path.join(webDir, 'tools', 'pack_compiler.js'), gen, site, codec]);
  const asked = [];
  const fetchFile = async (url) => {
    const name = new URL(String(url)).pathname.split('/').pop();
    asked.push(name);
    const file = path.join(site, name);
    if (!fs.existsSync(file)) return new Response(null, { status: 404 });
    // In pieces, as a network gives them.
    const bytes = fs.readFileSync(file);
    let at = 0;
    return new Response(new ReadableStream({
      pull(controller) {
        if (at >= bytes.length) { controller.close(); return; }
        controller.enqueue(new Uint8Array(bytes.subarray(at, at + 4096)));
        at += 4096;
      },
    }));
  };
  return { site, asked, fetchFile, manifest: JSON.parse(fs.readFileSync(path.join(site, 'transfer.json'), 'utf8')) };
}

for (const codec of ['gzip', 'zstd']) {
  describe(`the compiler's files compressed with ${codec}`, { skip: codec === 'zstd' && !zstdFound && 'no zstd tool here' }, () => {
    test('each comes back as it was, its bytes on the wire counted to the whole; any other address is fetched as asked', async () => {
      const { compilerFetch } = await pageModule('worker/compiler_transfer.js');
      const { asked, fetchFile, manifest } = packedSite(codec);
      assert.equal(manifest.codec, codec);
      const reports = [];
      const fetchCompilerFile = await compilerFetch({ base, fetchFile, onProgress: () => (report) => reports.push(report) });
      for (const [name, bytes] of Object.entries(original)) {
        const response = await fetchCompilerFile(new URL(name, base).href);
        assert.deepEqual(Buffer.from(await response.arrayBuffer()), bytes, name);
        assert.ok(manifest.files[name].wire < bytes.length, `${name} travels smaller`);
      }
      const total = wireTotal(manifest);
      assert.ok(reports.length > 2);
      assert.deepEqual(reports.at(-1), { stage: 'fetch', done: total, total });
      assert.ok(reports.every((report, index) => index === 0 || report.done >= reports[index - 1].done));
      assert.deepEqual(asked, ['transfer.json', ...Object.keys(original).map((name) => manifest.files[name].stored)]);

      assert.equal((await fetchCompilerFile(new URL('bundle.js', base).href)).status, 200);
      assert.equal(asked.at(-1), 'bundle.js');
    });
  });
}

test('the compiler\'s files kept in the browser\'s cache: a later Worker fetches none again, and an older version\'s cache is let go', async (context) => {
  const { compilerFetch } = await pageModule('worker/compiler_transfer.js');
  const { asked, fetchFile, manifest } = packedSite('gzip');
  const storage = standInCaches();
  storage.stores.set('exchange-sort-demos-compiler-0000', new Map());
  context.after(() => { delete globalThis.caches; });
  globalThis.caches = storage;

  for (const visit of ['first', 'later']) {
    const reports = [];
    const fetchCompilerFile = await compilerFetch({ base, fetchFile, onProgress: () => (report) => reports.push(report) });
    for (const [name, bytes] of Object.entries(original)) {
      const response = await fetchCompilerFile(new URL(name, base).href);
      assert.deepEqual(Buffer.from(await response.arrayBuffer()), bytes, `${name} at the ${visit} visit`);
    }
    const total = wireTotal(manifest);
    assert.deepEqual(reports.at(-1), { stage: 'fetch', done: total, total }, 'the bar fills from the cache too');
    // The cache writes what it is given as the Worker reads it.
    await new Promise((resolve) => { setImmediate(resolve); });
  }
  assert.deepEqual(asked.filter((name) => name !== 'transfer.json'), Object.keys(original).map((name) => manifest.files[name].stored),
    'each file fetched once');
  assert.deepEqual([...storage.stores.keys()], [`exchange-sort-demos-compiler-${manifest.version}`]);
});

test('a file that the cache keeps only in part, as a Worker ended while it was written leaves it, is fetched again and kept whole', async (context) => {
  const { compilerFetch } = await pageModule('worker/compiler_transfer.js');
  const { asked, fetchFile, manifest } = packedSite('gzip');
  const storage = standInCaches();
  context.after(() => { delete globalThis.caches; });
  globalThis.caches = storage;
  const address = new URL('llvm.core.wasm', base).href;
  const cut = original['llvm.core.wasm'].subarray(0, 1000);
  storage.stores.set(`exchange-sort-demos-compiler-${manifest.version}`, new Map([[address, new Uint8Array(cut)]]));

  const fetchCompilerFile = await compilerFetch({ base, fetchFile, onProgress: () => () => {} });
  assert.deepEqual(Buffer.from(await (await fetchCompilerFile(address)).arrayBuffer()), original['llvm.core.wasm']);
  assert.deepEqual(asked, ['transfer.json', manifest.files['llvm.core.wasm'].stored]);
  await new Promise((resolve) => { setImmediate(resolve); });
  const kept = storage.stores.get(`exchange-sort-demos-compiler-${manifest.version}`).get(address);
  assert.deepEqual(Buffer.from(kept), original['llvm.core.wasm'], 'the cache keeps the whole file now');
});

test('a file the site lost: the fetch fails with its name and status', async () => {
  const { compilerFetch } = await pageModule('worker/compiler_transfer.js');
  const { site, fetchFile, manifest } = packedSite('gzip');
  fs.rmSync(path.join(site, manifest.files['llvm.core.wasm'].stored));
  const fetchCompilerFile = await compilerFetch({ base, fetchFile, onProgress: () => () => {} });
  await assert.rejects(fetchCompilerFile(new URL('llvm.core.wasm', base).href), /^Error: llvm\.core\.wasm could not be loaded \(404\)$/);
});

test('the cache\'s version follows the bytes of the compiler\'s files: a file changed under the same name and size makes a new one', () => {
  const versionOf = (folder, site) => {
    execFileSync(process.execPath, [path.join(webDir, 'tools', 'pack_compiler.js'), folder, path.join(work, site), 'gzip']);
    return JSON.parse(fs.readFileSync(path.join(work, site, 'transfer.json'), 'utf8')).version;
  };
  const changed = path.join(work, 'gen-changed');
  fs.cpSync(gen, changed, { recursive: true });
  assert.equal(versionOf(changed, 'same'), versionOf(gen, 'original'), 'the same files make the same version');
  // One byte of the compiler's module other, as a new release of it may be.
  const module = fs.readFileSync(path.join(changed, 'llvm.core.wasm'));
  module[module.length - 1] ^= 1;
  fs.writeFileSync(path.join(changed, 'llvm.core.wasm'), module);
  assert.notEqual(versionOf(changed, 'changed'), versionOf(gen, 'original'));
});
