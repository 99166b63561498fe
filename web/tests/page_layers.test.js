// The page's code in its three layers, as its imports show them: the core
// (web/page/core/) runs in the page, in the learner's Worker and under node,
// so it imports only the core and names no global of the DOM or of a
// Worker; the views (web/page/views/) import the core and each other, never
// the Worker's modules; the Worker (web/page/worker/) imports the core and
// its own. Every module is parsed as the bundler reads it, each import and
// each global it names read from the syntax tree.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { importsOf } from '../tools/module_graph.js';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const pageDir = path.join(webDir, 'page');
// The parser and scope analysis that ESLint uses, pinned in web/.
const require = createRequire(path.join(webDir, 'package.json'));
const espree = require('espree');
const eslintScope = require('eslint-scope');

const layers = ['core', 'views', 'worker'];
const mayImport = { core: ['core'], views: ['core', 'views'], worker: ['core', 'worker'] };
// Packages, from npm: the views draw with CodeMirror, and the Worker
// decompresses the compiler with fzstd and runs a learner's version
// through browser_wasi_shim's WASI; the core needs none.
const mayImportPackages = {
  core: () => false,
  views: (name) => /^@(codemirror|lezer)\//.test(name),
  worker: (name) => name === 'fzstd' || name === '@bjorn3/browser_wasi_shim',
};
const forbiddenInCore = ['document', 'window', 'self', 'navigator', 'localStorage', 'importScripts', 'postMessage'];

function modulesIn(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return modulesIn(file);
    return entry.name.endsWith('.js') ? [file] : [];
  });
}

// The module's imports (web/tools/module_graph.js reads them for the
// design's picture) and the globals that it names, from its syntax tree.
function readModule(file) {
  const tree = espree.parse(fs.readFileSync(file, 'utf8'), { ecmaVersion: 'latest', sourceType: 'module', range: true });
  const scopes = eslintScope.analyze(tree, { ecmaVersion: 2022, sourceType: 'module' });
  const globalNames = new Set(scopes.globalScope.through.map((reference) => reference.identifier.name));
  return { imports: importsOf(file), globalNames };
}

// The layer of a module, from its path under web/page/, or null.
function layerOf(file) {
  const [first] = path.relative(pageDir, file).split(path.sep);
  return layers.includes(first) ? first : null;
}

describe('the page\'s layers', () => {
  const modules = modulesIn(pageDir);

  test('every module of the page stands in one of the three layers', () => {
    assert.deepEqual(modules.filter((file) => layerOf(file) === null).map((file) => path.relative(webDir, file)), []);
    for (const layer of layers) assert.ok(modules.some((file) => layerOf(file) === layer), `${layer} holds no module`);
  });

  test('each layer imports only the layers beneath it and its own', () => {
    const wrong = [];
    for (const file of modules) {
      const layer = layerOf(file);
      for (const imported of readModule(file).imports) {
        const where = path.relative(webDir, file);
        if (!imported.startsWith('.')) {
          if (!mayImportPackages[layer](imported)) wrong.push(`${where} imports the package ${imported}`);
          continue;
        }
        const target = path.resolve(path.dirname(file), imported);
        const targetLayer = layerOf(target);
        if (!fs.existsSync(target)) wrong.push(`${where} imports ${imported}, which is not there`);
        else if (!mayImport[layer].includes(targetLayer)) wrong.push(`${where} (${layer}) imports ${path.relative(webDir, target)} (${targetLayer ?? 'outside the page'})`);
      }
    }
    assert.deepEqual(wrong, []);
  });

  test('no module of the core names the DOM\'s or a Worker\'s globals', () => {
    const named = modules.filter((file) => layerOf(file) === 'core').flatMap((file) => {
      const { globalNames } = readModule(file);
      return forbiddenInCore.filter((name) => globalNames.has(name)).map((name) => `${path.relative(webDir, file)} names ${name}`);
    });
    assert.deepEqual(named, []);
  });
});
