// Bundles the page's modules, from web/page/views/main.js, minified, twice: for
// the site, as page.js with CodeMirror in a chunk of its own that the page
// loads once it stands, each with its source map beside it; and whole, in
// one file, for the single file, which has nowhere to load a chunk from.
// The learner's Worker, from web/page/worker/own_rule_worker.js, is bundled for
// the site alone: the single file carries no compiler.
//
//   node bundle_page.js SITE_DIR SINGLE_FILE_SCRIPT.js
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const [siteDir, single] = process.argv.slice(2);
if (!siteDir || !single) {
  console.error('usage: node bundle_page.js SITE_DIR SINGLE_FILE_SCRIPT.js');
  process.exit(2);
}
const pageDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'page');

const common = {
  entryPoints: { page: path.join(pageDir, 'views', 'main.js') },
  bundle: true,
  minify: true,
  format: 'esm',
  // Every engine that the page is tested in, and the phones of these years.
  target: ['es2020'],
  legalComments: 'none',
  logLevel: 'warning',
};

try {
  await esbuild.build({ ...common, outdir: siteDir, splitting: true, chunkNames: 'page-[name]', sourcemap: true });
  await esbuild.build({ ...common, outfile: single });
  await esbuild.build({ ...common, entryPoints: { own_rule_worker: path.join(pageDir, 'worker', 'own_rule_worker.js') },
    outdir: siteDir, sourcemap: true });
} catch {
  // esbuild has already said what went wrong.
  process.exit(1);
}
