// Size and speed of the web build, beside a plain C stdio version of
// Chosen_Order linked the same way: for each program, what the page loads for
// it, compressed with gzip, and the time from pressing its Run button in
// headless Chromium to its first prompt on the page (the median of several
// runs, each in a fresh page, so each fetches and compiles the program anew).
//
//   node web/tests/benchmark.js [--runs N]      (after cmake --workflow --preset web)
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { launchChromium, serve, siteDir } = require('./site_server');

const buildDir = path.dirname(siteDir);
const runsFlag = process.argv.indexOf('--runs');
const runs = runsFlag > 0 ? Number(process.argv[runsFlag + 1]) : 7;
if (!Number.isInteger(runs) || runs < 1) {
  console.error('benchmark.js: --runs takes a whole number of at least 1');
  process.exit(2);
}

const peer = 'chosen_order_stdio';
// What each program writes first; Fixed_Order asks nothing, so its whole output.
const programs = [
  { name: 'Fixed_Order', first: 'growing order\n   2   4   6   8  10  12  37  45  68  89\n' },
  { name: 'Chosen_Order', first: 'decreasing order: ' },
  { name: 'Action_Table_Menu', first: '3 for exit: ' },
  { name: peer, label: 'Chosen_Order in C stdio', dir: path.join(buildDir, 'bench'), first: 'decreasing order: ' },
];
const pageFiles = ['index.html', 'console.js', 'style.css', 'favicon.svg', 'sources.json'];

function gzipSize(files) {
  return files.reduce((total, file) => total + zlib.gzipSync(fs.readFileSync(file)).length, 0);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// In the page: presses the program's Run button and resolves to the time, in
// ms, until the console shows the text that the program writes first.
function timeToFirstOutput([name, first]) {
  const part = document.querySelector(`.program[data-program="${name}"]`);
  const transcript = part.querySelector('.transcript');
  return new Promise((resolve) => {
    const started = performance.now();
    const observer = new MutationObserver(() => {
      if (transcript.textContent.endsWith(first)) {
        observer.disconnect();
        resolve(performance.now() - started);
      }
    });
    observer.observe(transcript, { childList: true, characterData: true, subtree: true });
    part.querySelector('button.run').click();
  });
}

async function main() {
  // The yardstick is not part of the site: it is built on demand into
  // build/web/bench and served here with a section of its own on the page.
  execFileSync('cmake', ['--build', buildDir, '--target', peer], { stdio: ['ignore', 'ignore', 'inherit'] });
  const page = fs.readFileSync(path.join(siteDir, 'index.html'), 'utf8').replace('</main>',
    `<section class="program" data-program="${peer}"><h2>${peer}</h2></section>\n</main>`);
  const server = await serve(siteDir, {
    '/index.html': Buffer.from(page),
    [`/${peer}.js`]: fs.readFileSync(path.join(buildDir, 'bench', `${peer}.js`)),
    [`/${peer}.wasm`]: fs.readFileSync(path.join(buildDir, 'bench', `${peer}.wasm`)),
  });
  const browser = await launchChromium();
  try {
    console.log(`The page itself (${pageFiles.join(', ')}): ${gzipSize(pageFiles.map((file) => path.join(siteDir, file)))} bytes with gzip`);
    console.log(`Each program: its .js and .wasm with gzip; time from Run to its first output, median of ${runs} fresh pages (fastest, slowest)`);
    for (const program of programs) {
      const dir = program.dir || siteDir;
      const size = gzipSize([`${program.name}.js`, `${program.name}.wasm`].map((file) => path.join(dir, file)));
      const times = [];
      for (let run = 0; run < runs; run++) {
        const context = await browser.newContext();
        const tab = await context.newPage();
        await tab.goto(server.url);
        await tab.waitForSelector(`.program[data-program="${program.name}"] button.run`);
        times.push(await tab.evaluate(timeToFirstOutput, [program.name, program.first]));
        await context.close();
      }
      const label = (program.label || program.name).padEnd(24);
      console.log(`${label} ${String(size).padStart(7)} bytes  ${median(times).toFixed(1).padStart(6)} ms`
        + `  (${Math.min(...times).toFixed(1)}, ${Math.max(...times).toFixed(1)})`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(`benchmark.js: ${error.message}`);
  process.exit(1);
});
