// The learner's work kept and shared (web/page/core/shared_work.js), under
// node: a link's fragment brings back exactly the work it was made from, a
// link that cannot be read gets one sentence and no work, however it was
// broken or swollen, and the kept work survives a storage that refuses;
// alike for a rule and for a version of a program's files.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { pageModule } from './built_site.js';
import { siteDir } from './site_server.js';

const { workLink, workOfLink, keptWork, keepWork, linkPrefix, versionLink, versionOfLink, versionLinkPrefix, keptVersion, keepVersion } = await pageModule('core/shared_work.js');
const { ruleExamples } = await pageModule('core/own_rule_examples.js');

const fragmentOf = (bytes, prefix = linkPrefix) => `${prefix}${Buffer.from(bytes).toString('base64url')}`;
const deflated = (text) => zlib.deflateRawSync(Buffer.from(text));

describe('a link to the learner\'s work', () => {
  test('each example, and a source in UTF-8 with every character JSON escapes, comes back as it was', async () => {
    const works = [
      ...ruleExamples.map(({ source }, example) => ({ source, example, numbers: '5 -3 0 25', sorted: 'own' })),
      { source: 'int näher(int l, int r) { return l > r; } // "\\\t\u0001\n', example: 2, numbers: '', sorted: 'sample' },
    ];
    for (const work of works) {
      const fragment = await workLink(work);
      assert.match(fragment, /^#rule=[A-Za-z0-9_-]+$/);
      assert.deepEqual(await workOfLink(fragment), { work });
      console.log(`a link to "${work.source.split('\n').find((line) => /\w+\(/.test(line) && !line.startsWith('//'))}": ${fragment.length} characters`);
    }
  });

  test('an address with no rule in it is no link to one', async () => {
    assert.equal(await workOfLink(''), null);
    assert.equal(await workOfLink('#Chosen_Order'), null);
  });

  const refused = [
    { what: 'characters no link holds', fragment: `${linkPrefix}abc$def`, says: 'could not be read (it holds characters that no link of the page holds)' },
    { what: 'a link cut short', fragment: async () => (await workLink({ source: ruleExamples[0].source, example: 0, numbers: '1 2', sorted: 'own' })).slice(0, 40), says: 'could not be read (it is not whole)' },
    { what: 'bytes that are not deflated', fragment: fragmentOf(Buffer.from('just text, not deflated at all')), says: 'could not be read (it is not whole)' },
    { what: 'deflated text that is not JSON', fragment: fragmentOf(deflated('int rule(int, int);')), says: 'could not be read (it is not whole)' },
    { what: 'bytes that are not UTF-8', fragment: fragmentOf(zlib.deflateRawSync(Buffer.from([0x22, 0xff, 0x22]))), says: 'could not be read (it is not whole)' },
    { what: 'JSON that holds no rule', fragment: fragmentOf(deflated('{"numbers":"1 2"}')), says: 'could not be read (it holds no rule)' },
    {
      what: 'a source larger than the editor takes',
      fragment: fragmentOf(deflated(JSON.stringify({ source: `// ${'x'.repeat(70000)}\n`, numbers: '' }))),
      says: 'is 70,004 bytes, more than the 65,536 bytes that the editor takes',
    },
    {
      // 200 MB of spaces deflate to some 200 KB; read whole, they would take the page's memory.
      what: 'a link that inflates to hundreds of MB',
      fragment: fragmentOf(zlib.deflateRawSync(Buffer.concat([Buffer.from('{"source":"'), Buffer.alloc(200e6, 32)]), { level: 9 })),
      says: 'is more than the 65,536 bytes that the editor takes',
    },
  ];
  for (const { what, fragment, says } of refused) {
    test(`${what}: one sentence, and no work`, async () => {
      const started = performance.now();
      const read = await workOfLink(typeof fragment === 'function' ? await fragment() : fragment);
      assert.deepEqual(read, { problem: `The rule in this link ${says}: nothing was changed.` });
      assert.ok(performance.now() - started < 2000, `read in ${Math.round(performance.now() - started)} ms`);
    });
  }
});

describe('a link to the learner\'s version of a program', () => {
  const exchangeSort = fs.readFileSync(path.join(siteDir, 'source', 'sorting', 'exchange_sort.cpp'), 'utf8');

  test('the changed files of a version, one or several, in UTF-8 with every character JSON escapes, come back as they were', async () => {
    const versions = [
      { program: 'Chosen_Order', files: { 'sorting/exchange_sort.cpp': `${exchangeSort}// mine\n` } },
      { program: 'Fixed_Order', files: { 'sorting/exchange_sort.cpp': exchangeSort.replace('<', '>'), 'sorting/fixed_order.cpp': 'int main() { return "ü\\\t\u0001\n"[0]; }\n' } },
    ];
    for (const version of versions) {
      const fragment = await versionLink(version);
      assert.match(fragment, /^#version=[A-Za-z0-9_-]+$/);
      assert.deepEqual(await versionOfLink(fragment), { version });
      assert.equal(await workOfLink(fragment), null, 'a version is no rule');
      assert.equal(await versionOfLink(await workLink({ source: exchangeSort, example: 0, numbers: '', sorted: 'own' })), null, 'a rule is no version');
    }
  });

  const fileOf = (size) => `// ${'x'.repeat(size - 4)}\n`;
  const version = (files) => fragmentOf(deflated(JSON.stringify({ program: 'Chosen_Order', files })), versionLinkPrefix);
  const refused = [
    { what: 'characters no link holds', fragment: `${versionLinkPrefix}abc$def`, says: 'could not be read (it holds characters that no link of the page holds)' },
    { what: 'a link cut short', fragment: async () => (await versionLink({ program: 'Chosen_Order', files: { 'sorting/exchange_sort.cpp': exchangeSort } })).slice(0, 40), says: 'could not be read (it is not whole)' },
    { what: 'deflated text that is not JSON', fragment: fragmentOf(deflated('int main();'), versionLinkPrefix), says: 'could not be read (it is not whole)' },
    ...[
      ['no program', { files: { 'a.cpp': '' } }],
      ['no file', { program: 'Chosen_Order', files: {} }],
      ['a file that is no text', { program: 'Chosen_Order', files: { 'a.cpp': 7 } }],
      ['files in a list', { program: 'Chosen_Order', files: ['int main();'] }],
    ].map(([held, value]) => ({ what: `JSON with ${held}`, fragment: fragmentOf(deflated(JSON.stringify(value)), versionLinkPrefix), says: 'could not be read (it holds no version)' })),
    { what: 'one file larger than the editor takes', fragment: version({ 'a.cpp': 'int x;', 'b.cpp': fileOf(70000) }), says: 'holds b.cpp, 70,000 bytes, more than the 65,536 bytes that the editor takes' },
    { what: 'files larger together than a version holds', fragment: version(Object.fromEntries([1, 2, 3, 4, 5].map((n) => [`f${n}.cpp`, fileOf(60000)]))), says: 'is 300,000 bytes, more than the 262,144 bytes that a version may hold' },
    {
      what: 'a link that inflates to hundreds of MB',
      fragment: fragmentOf(zlib.deflateRawSync(Buffer.concat([Buffer.from('{"program":"Chosen_Order","files":{"a.cpp":"'), Buffer.alloc(200e6, 32)]), { level: 9 }), versionLinkPrefix),
      says: 'is more than the 262,144 bytes that a version may hold',
    },
  ];
  for (const { what, fragment, says } of refused) {
    test(`${what}: one sentence, and no version`, async () => {
      const started = performance.now();
      const read = await versionOfLink(typeof fragment === 'function' ? await fragment() : fragment);
      assert.deepEqual(read, { problem: `The version in this link ${says}: nothing was changed.` });
      assert.ok(performance.now() - started < 2000, `read in ${Math.round(performance.now() - started)} ms`);
    });
  }
});

// A stand-in of localStorage, which may be full or refused.
const store = (refuses = false) => {
  const items = new Map();
  return {
    items,
    getItem: (key) => { if (refuses) throw new Error('SecurityError'); return items.get(key) ?? null; },
    setItem: (key, value) => { if (refuses) throw new Error('QuotaExceededError'); items.set(key, value); },
  };
};

describe('the learner\'s work kept in the browser\'s storage', () => {  const work = { source: ruleExamples[1].source, example: 1, numbers: '4 2', sorted: 'own' };

  test('kept for each program apart, and brought back', () => {
    const storage = store();
    assert.equal(keepWork(storage, 'Chosen_Order', work), true);
    assert.deepEqual(keptWork(storage, 'Chosen_Order'), work);
    assert.equal(keptWork(storage, 'Fixed_Order'), null);
  });

  test('a storage that refuses, or none, or what another hand wrote there: nothing kept, nothing brought back, nothing thrown', () => {
    assert.equal(keepWork(store(true), 'Chosen_Order', work), false);
    assert.equal(keptWork(store(true), 'Chosen_Order'), null);
    assert.equal(keepWork(null, 'Chosen_Order', work), false);
    assert.equal(keptWork(null, 'Chosen_Order'), null);
    const storage = store();
    for (const written of ['{not json', '42', '{"source":7}', 'null']) {
      storage.items.set('exchange-sort-demos:rule:Chosen_Order', written);
      assert.equal(keptWork(storage, 'Chosen_Order'), null, written);
    }
    storage.items.set('exchange-sort-demos:rule:Chosen_Order', JSON.stringify({ ...work, example: -1, sorted: 'any' }));
    assert.deepEqual(keptWork(storage, 'Chosen_Order'), { ...work, example: 0, sorted: 'own' });
  });
});

describe('the learner\'s versions kept in the browser\'s storage', () => {
  const files = { 'sorting/exchange_sort.cpp': 'int main();\n', 'sorting/exchange_sort.hpp': '#pragma once\n' };

  test('kept for each program apart, apart from its rule, and brought back; none changed is kept as none', () => {
    const storage = store();
    assert.equal(keepVersion(storage, 'Chosen_Order', files), true);
    keepWork(storage, 'Chosen_Order', { source: 'int r();', example: 0, numbers: '', sorted: 'own' });
    assert.deepEqual(keptVersion(storage, 'Chosen_Order'), files);
    assert.equal(keptVersion(storage, 'Fixed_Order'), null);
    assert.equal(keepVersion(storage, 'Chosen_Order', {}), true);
    assert.deepEqual(keptVersion(storage, 'Chosen_Order'), {});
  });

  test('a storage that refuses, or none, or what another hand wrote there: nothing kept, nothing brought back, nothing thrown', () => {
    assert.equal(keepVersion(store(true), 'Chosen_Order', files), false);
    assert.equal(keptVersion(store(true), 'Chosen_Order'), null);
    assert.equal(keepVersion(null, 'Chosen_Order', files), false);
    assert.equal(keptVersion(null, 'Chosen_Order'), null);
    const storage = store();
    for (const written of ['{not json', '42', 'null', '{"files":["a"]}', '{"files":{"a.cpp":7}}']) {
      storage.items.set('exchange-sort-demos:version:Chosen_Order', written);
      assert.equal(keptVersion(storage, 'Chosen_Order'), null, written);
    }
  });
});
