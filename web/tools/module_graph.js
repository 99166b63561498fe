// Draws the page's modules and their imports as a Mermaid flowchart, read
// from the code: one box a layer (web/page/core, views, worker), one node a
// module, one arrow an import (static, re-export or import() of a literal),
// the npm packages at the side, one node each (CodeMirror's as one), and the
// build's tools (web/tools) with what they take from the page.
//
//   node module_graph.js            prints the chart
//   node module_graph.js FILE.md    writes it into FILE.md between its two
//                                   marker lines, which stay
//
// web/tests/design_docs.test.js checks that docs/README.md holds the chart
// that the code draws today.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as espree from 'espree';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/** The lines between which a Markdown file holds the chart. */
export const markers = ['<!-- module graph: made by web/tools/module_graph.js -->', '<!-- end of module graph -->'];

const groups = [
  { folder: 'page/core', label: 'core: no DOM and no Worker, runs in the page, in the Worker and under node' },
  { folder: 'page/views', label: 'views: the page, drawn' },
  { folder: 'page/worker', label: 'worker: the learner\'s Worker, where Clang and the learner\'s code run' },
  { folder: 'tools', label: 'tools: the build, under node' },
];

/**
 * The module's imports: static, re-exports and import() of a literal, from its syntax tree.
 * @param {string} file
 * @returns {string[]}
 */
export function importsOf(file) {
  const tree = espree.parse(fs.readFileSync(file, 'utf8'), { ecmaVersion: 'latest', sourceType: 'module' });
  const found = [];
  const walk = (node) => {
    if (!node || typeof node.type !== 'string') return;
    if (['ImportDeclaration', 'ExportNamedDeclaration', 'ExportAllDeclaration'].includes(node.type) && node.source) {
      found.push(node.source.value);
    }
    if (node.type === 'ImportExpression' && node.source.type === 'Literal') found.push(node.source.value);
    for (const value of Object.values(node)) {
      if (Array.isArray(value)) value.forEach(walk);
      else if (value && typeof value === 'object') walk(value);
    }
  };
  walk(tree);
  return found;
}

const nodeId = (relative) => relative.replace(/\.js$/, '').replace(/[^A-Za-z0-9]/g, '_');
// CodeMirror comes in several packages, and Lezer's highlighter with it: one node.
const packageName = (name) => (/^@(codemirror|lezer)\//.test(name) ? 'CodeMirror' : name);

/** The chart, as the lines of a Mermaid code block. */
export function moduleGraph() {
  const lines = ['```mermaid', 'flowchart LR'];
  const edges = [];
  const packages = new Set();
  for (const { folder, label } of groups) {
    const files = fs.readdirSync(path.join(webDir, folder)).filter((name) => name.endsWith('.js')).sort();
    lines.push(`  subgraph ${nodeId(folder)} ["${label}"]`);
    for (const name of files) {
      const relative = `${folder}/${name}`;
      const imports = importsOf(path.join(webDir, relative));
      // A tool is drawn only where it takes something of the page.
      const local = imports.filter((imported) => imported.startsWith('.'))
        .map((imported) => path.relative(webDir, path.resolve(webDir, folder, imported)).split(path.sep).join('/'));
      if (folder === 'tools' && !local.some((target) => target.startsWith('page/'))) continue;
      lines.push(`    ${nodeId(relative)}["${name}"]`);
      for (const target of local) edges.push(`  ${nodeId(relative)} --> ${nodeId(target)}`);
      for (const imported of imports.filter((specifier) => !specifier.startsWith('.') && !specifier.startsWith('node:'))) {
        if (folder === 'tools') continue;
        packages.add(packageName(imported));
        edges.push(`  ${nodeId(relative)} --> npm_${nodeId(packageName(imported))}`);
      }
    }
    lines.push('  end');
  }
  lines.push('  subgraph npm ["npm packages"]');
  for (const name of [...packages].sort()) lines.push(`    npm_${nodeId(name)}["${name}"]`);
  lines.push('  end');
  lines.push(...new Set(edges), '```');
  return lines;
}

/**
 * The Markdown text with the chart put between its markers.
 * @param {string} markdown
 */
export function withGraph(markdown) {
  const start = markdown.indexOf(markers[0]);
  const end = markdown.indexOf(markers[1]);
  if (start < 0 || end < start) throw new Error(`the file has no lines ${markers.join(' and ')}`);
  return `${markdown.slice(0, start + markers[0].length)}\n${moduleGraph().join('\n')}\n${markdown.slice(end)}`;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [file] = process.argv.slice(2);
  if (file) fs.writeFileSync(file, withGraph(fs.readFileSync(file, 'utf8')));
  else console.log(moduleGraph().join('\n'));
}
