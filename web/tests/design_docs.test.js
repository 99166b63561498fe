// The README and the design guide (docs/) against the code: the picture of
// the page's modules in docs/README.md is the one web/tools/module_graph.js
// draws from the imports today, and every path they name in code, from a
// folder of the repository, is there, as is every file they link to.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { webDir } from './built_site.js';
import { withGraph } from '../tools/module_graph.js';

const repoDir = path.dirname(webDir);
const docsDir = path.join(repoDir, 'docs');
const guide = path.join(docsDir, 'README.md');
const documents = [path.join(repoDir, 'README.md'),
  ...fs.readdirSync(docsDir).filter((name) => name.endsWith('.md')).map((name) => path.join(docsDir, name))];
// The repository's own folders, committed; build/ is made, and not named here.
const topFolders = new Set(fs.readdirSync(repoDir, { withFileTypes: true })
  .filter((entry) => entry.isDirectory() && !['build', '.git', 'node_modules'].includes(entry.name)).map((entry) => entry.name));

/**
 * The paths that a Markdown text names: each word of its code, inline or in
 * blocks, that starts at a folder of the repository, and each link's target.
 * @param {string} markdown
 */
function namedPaths(markdown) {
  const code = [...markdown.matchAll(/```[^\n]*\n([\s\S]*?)```|`([^`\n]+)`/g)].map((match) => match[1] ?? match[2]);
  const words = code.flatMap((text) => text.split(/[\s=,;:()"'<>]+/))
    .map((word) => word.replace(/[.]+$/, ''))
    .filter((word) => word.includes('/') && topFolders.has(word.split('/')[0]));
  const links = [...markdown.matchAll(/\]\(([^)#\s]+)(?:#[^)]*)?\)/g)].map((match) => match[1])
    .filter((target) => !/^[a-z]+:/.test(target));
  return { words, links };
}

test('docs/README.md holds the picture of the modules that their imports draw today', () => {
  const text = fs.readFileSync(guide, 'utf8');
  assert.equal(text, withGraph(text), 'run: node web/tools/module_graph.js docs/README.md');
});

test('every path that the README and docs/ name, and every file they link to, is there', () => {
  const missing = documents.flatMap((file) => {
    const { words, links } = namedPaths(fs.readFileSync(file, 'utf8'));
    return [
      ...words.filter((word) => !fs.existsSync(path.join(repoDir, word))),
      ...links.filter((target) => !fs.existsSync(path.resolve(path.dirname(file), target))),
    ].map((named) => `${path.relative(repoDir, file)} names ${named}`);
  });
  assert.deepEqual(missing, []);
});

test('a path that is not there, in code or in a link, is found', () => {
  const { words, links } = namedPaths('See `web/page/core/nothing.js`, and\n```sh\nnode web/tools/gone.js build/web/site\n```\n'
    + 'then [the part](missing.md) and [a site](https://example.org/x).');
  assert.deepEqual(words, ['web/page/core/nothing.js', 'web/tools/gone.js']);
  assert.deepEqual(links, ['missing.md']);
});
