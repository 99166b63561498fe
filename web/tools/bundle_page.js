// Bundles the page's modules, from web/page/main.js, into one minified ES
// module for the site, with its source map beside it, and writes what went
// into it (esbuild's metafile), which the benchmark weighs.
//
//   node bundle_page.js OUTPUT.js METAFILE.json
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const [output, metafile] = process.argv.slice(2);
if (!output || !metafile) {
  console.error('usage: node bundle_page.js OUTPUT.js METAFILE.json');
  process.exit(2);
}
const pageDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'page');

try {
  const result = await esbuild.build({
    entryPoints: [path.join(pageDir, 'main.js')],
    outfile: output,
    bundle: true,
    minify: true,
    format: 'esm',
    // Every engine that the page is tested in, and the year's phones.
    target: ['es2020'],
    sourcemap: true,
    metafile: true,
    legalComments: 'none',
    logLevel: 'warning',
  });
  fs.writeFileSync(metafile, JSON.stringify(result.metafile));
} catch (error) {
  // esbuild has already said what went wrong.
  process.exit(1);
}
