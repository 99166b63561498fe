// A compiler load that fails, under node, as the learner's Worker meets
// one when the network drops the compiler's files: the compile that met it
// fails with the reason, and the next compile in the same Worker loads the
// compiler afresh and compiles, for the rule's compiler and a version's
// alike, without a reload of the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { siteDir } from './site_server.js';
import { pageModule as load, siteVersionParts, webDir as web } from './built_site.js';

const repository = path.resolve(web, '..');
const bundle = path.join(web, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js');
const lost = 'llvm.core.wasm could not be loaded (503)';

// The pinned toolchain, whose first fetch of its files fails as the site's did.
function failingOnce() {
  let loads = 0;
  const toolchain = async () => {
    const tools = await import(bundle);
    loads++;
    if (loads > 1) return tools;
    return { ...tools, runClang: () => Promise.reject(new Error(lost)) };
  };
  return { toolchain, loads: () => loads };
}

const guardObject = new Uint8Array(fs.readFileSync(path.join(siteDir, 'rule_guard.o')));
const sources = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8'));

const compilers = [
  {
    which: 'the rule\'s compiler',
    async make(toolchain) {
      const { createRuleCompiler } = await load('worker/rule_compiler.js');
      const files = { 'exchange_sort.hpp': fs.readFileSync(path.join(repository, 'sorting', 'exchange_sort.hpp'), 'utf8') };
      const compiler = createRuleCompiler({ toolchain, files, guardObject });
      return () => compiler.compile('int by_size(int left, int right) { return left > right; }\n', null);
    },
  },
  {
    which: 'a version\'s compiler',
    async make(toolchain) {
      const { createVersionCompiler } = await load('worker/version_compiler.js');
      const compiler = createVersionCompiler({ ...siteVersionParts(), toolchain });
      const originals = Object.fromEntries(sources.Chosen_Order.map((file) => [file, fs.readFileSync(path.join(repository, file), 'utf8')]));
      const files = { ...originals, 'sorting/chosen_order.cpp': `${originals['sorting/chosen_order.cpp']}\n// changed\n` };
      return () => compiler.compile({ files, originals });
    },
  },
];

for (const { which, make } of compilers) {
  test(`${which}: after a load that failed, the next compile loads the compiler afresh and compiles`, async () => {
    const { toolchain, loads } = failingOnce();
    const compile = await make(toolchain);
    await assert.rejects(compile(), { message: lost });
    const again = await compile();
    assert.ok(again.wasm, JSON.stringify({ ...again, wasm: undefined }));
    assert.equal(loads(), 2);
    await compile();
    assert.equal(loads(), 2, 'a compiler once loaded is kept');
  });
}
