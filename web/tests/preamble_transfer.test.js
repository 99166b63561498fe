// How a unit's preamble comes to the learner's Worker
// (web/page/worker/preamble_transfer.js), under node: a stand-in site of
// one preamble, gzip'd as the build writes it, served by a stand-in fetch
// that holds each answer until the test lets it go, and a stand-in of the
// browser's Cache Storage.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import zlib from 'node:zlib';
import { pageModule } from './built_site.js';

const base = new URL('https://site.example/versions/');
const unit = 'sorting/exchange_sort.cpp';
const bytes = new Uint8Array(Array.from({ length: 50000 }, (unused, index) => (index * 7) % 251));

// The site, built with the preamble's digest; asked lists each path asked for.
function standInSite(digest) {
  const asked = [];
  const manifest = { codec: 'gzip', files: { [unit]: { stored: 'sorting/exchange_sort.pch.gz', bytes: bytes.length, wire: 0, digest } } };
  const served = { 'preambles.json': Buffer.from(JSON.stringify(manifest)), 'sorting/exchange_sort.pch.gz': zlib.gzipSync(bytes) };
  /** @type {(() => void)[]} */
  const held = [];
  const fetchFile = async (url) => {
    const name = url.href.slice(base.href.length);
    asked.push(name);
    if (name !== 'preambles.json') await new Promise((resolve) => { held.push(resolve); });
    return served[name] ? new Response(served[name]) : new Response(null, { status: 404 });
  };
  return { asked, fetchFile, release: () => held.splice(0).forEach((resolve) => resolve()) };
}

// One store of the browser's Cache Storage, as far as the Worker uses it.
function standInCache() {
  const kept = new Map();
  return {
    kept,
    match: async (url) => (kept.has(url) ? new Response(kept.get(url)) : undefined),
    put: async (url, response) => { kept.set(url, new Uint8Array(await response.arrayBuffer())); },
    keys: async () => [...kept.keys()].map((url) => ({ url })),
    delete: async (request) => kept.delete(request.url),
  };
}

const settled = () => new Promise((resolve) => { setImmediate(resolve); });

test('a preamble asked for again while it comes is fetched once, and taken only once it has come; a unit without one fetches none', async () => {
  const { createPreambleTransfer } = await pageModule('worker/preamble_transfer.js');
  const site = standInSite('aaaa');
  const transfer = createPreambleTransfer({ base, fetchFile: site.fetchFile, cache: async () => null });
  const asking = [transfer.fetchFor(unit), transfer.fetchFor(unit)];
  await settled();
  assert.equal(transfer.arrived(unit), null, 'nothing is taken before it has come');
  transfer.fetchFor(unit);
  site.release();
  const [first, second] = await Promise.all(asking);
  assert.deepEqual(first, bytes);
  assert.equal(second, first);
  assert.equal(transfer.arrived(unit), first);
  assert.equal(await transfer.fetchFor('menu/action_table_menu.cpp'), null);
  assert.equal(transfer.arrived('menu/action_table_menu.cpp'), null);
  assert.deepEqual(site.asked, ['preambles.json', 'sorting/exchange_sort.pch.gz']);
});

test('a preamble kept in the cache under its digest: a later visit fetches it no more, a build with another digest fetches its own and lets the older go', async () => {
  const { createPreambleTransfer } = await pageModule('worker/preamble_transfer.js');
  const cache = standInCache();
  const visit = async (digest) => {
    const site = standInSite(digest);
    const transfer = createPreambleTransfer({ base, fetchFile: site.fetchFile, cache: async () => cache });
    const getting = transfer.fetchFor(unit);
    await settled();
    site.release();
    assert.deepEqual(await getting, bytes);
    return site.asked;
  };
  assert.deepEqual(await visit('aaaa'), ['preambles.json', 'sorting/exchange_sort.pch.gz']);
  assert.deepEqual(await visit('aaaa'), ['preambles.json']);
  assert.deepEqual(await visit('bbbb'), ['preambles.json', 'sorting/exchange_sort.pch.gz']);
  assert.deepEqual([...cache.kept.keys()], [`${base.href}sorting/exchange_sort.pch.gz?bbbb`]);
});

test('a preamble the site lost is asked for again at the next change, as it may come then', async () => {
  const { createPreambleTransfer } = await pageModule('worker/preamble_transfer.js');
  const site = standInSite('aaaa');
  let lost = true;
  const fetchFile = (url) => (lost && url.href.endsWith('.gz') ? Promise.resolve(new Response(null, { status: 404 })) : site.fetchFile(url));
  const transfer = createPreambleTransfer({ base, fetchFile, cache: async () => null });
  await assert.rejects(transfer.fetchFor(unit), /exchange_sort\.pch\.gz could not be loaded \(404\)/);
  lost = false;
  const getting = transfer.fetchFor(unit);
  await settled();
  site.release();
  assert.deepEqual(await getting, bytes);
});
