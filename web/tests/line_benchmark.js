// What "Line by line" costs, for benchmark.js: in each engine, the time
// from the click on "Line by line" to the first step drawn, for
// Chosen_Order answered 2 (the original's build for the view fetched, its
// calls of the hook put in and run, in the learner's Worker), and the time
// to draw a step; under node, the recording's bytes and the run with the
// hook against the same build's run without it, as a ratio.
import fs from 'node:fs';
import path from 'node:path';
import { availableEngines, launch } from './engines.js';
import { serve, siteDir } from './site_server.js';
import { loadWatchedPage, openChosenOrderLines, timeLineSteps } from './call_view_helpers.js';
import { pageModule as load } from './built_site.js';

const opens = 3;
const median = (values) => [...values].sort((one, other) => one - other)[Math.floor(values.length / 2)];

async function timeEngine(engine, server) {
  const browser = await launch(engine);
  try {
    const page = await browser.newPage({ width: 1200, height: 900 });
    const times = [];
    for (let open = 0; open < opens; open++) {
      await loadWatchedPage(page, server.url);
      times.push(await openChosenOrderLines(page));
    }
    return { first: times[0], open: median(times), step: await timeLineSteps(page, 100) };
  } finally {
    await browser.close();
  }
}

// The recording's bytes, and the hooked run's time against the plain one's, under node.
async function underNode() {
  const { hookedVersion } = await load('worker/line_hooks.js');
  const { recordLines } = await load('worker/line_recorder.js');
  const { runVersion } = await load('worker/version_run.js');
  const listed = JSON.parse(fs.readFileSync(path.join(siteDir, 'sources.json'), 'utf8')).Chosen_Order;
  const files = Object.fromEntries(listed.map((file) => [file, fs.readFileSync(path.join(siteDir, 'source', file), 'utf8')]));
  const byName = new Map(listed.map((file) => [path.basename(file), file]));
  const hooked = hookedVersion(new Uint8Array(fs.readFileSync(path.join(siteDir, 'versions', 'lines', 'Chosen_Order.wasm'))),
    (file) => byName.get(path.basename(file)) ?? null);
  const withHook = await WebAssembly.compile(hooked.wasm);
  const without = await WebAssembly.compile(fs.readFileSync(path.join(path.dirname(siteDir), 'versions', 'Chosen_Order.wasm')));
  const input = new TextEncoder().encode('2\n');
  const timed = (run) => {
    const times = [];
    for (let turn = 0; turn < 21; turn++) {
      const started = performance.now();
      run();
      times.push(performance.now() - started);
    }
    return median(times);
  };
  let recording = null;
  const hookedTime = timed(() => {
    ({ recording } = recordLines(withHook, { map: hooked.map, input, ended: true, names: new Map(), sources: files }));
  });
  const plainTime = timed(() => runVersion(without, { input, ended: true, write: () => 0, names: new Map(), sources: files }));
  const bytes = ['sites', 'depths', 'bases', 'changeStarts', 'changes', 'written'].reduce((sum, name) => sum + recording[name].byteLength, 0);
  return { events: recording.total, bytes, sites: recording.sites.byteLength, hookedTime, plainTime };
}

export async function benchmarkLines() {
  const node = await underNode();
  console.log(`Line by line, Chosen_Order answered 2: ${node.events} steps recorded in ${node.bytes.toLocaleString('en')} bytes `
    + `(${node.sites.toLocaleString('en')} of them the sites); under node the run with the hook takes ${node.hookedTime.toFixed(2)} ms, `
    + `without it ${node.plainTime.toFixed(2)} ms (${(node.hookedTime / node.plainTime).toFixed(1)} times); `
    + `from the click on "Line by line" to the first step (the first of ${opens}, then their median), and a step drawn:`);
  const server = await serve();
  try {
    const { run, skipped } = availableEngines();
    for (const { name, reason } of skipped) console.log(`  ${name}: skipped, ${reason}`);
    for (const engine of run) {
      const { first, open, step } = await timeEngine(engine, server);
      console.log(`  ${engine.padEnd(9)} first ${first.toFixed(0)} ms, median ${open.toFixed(0)} ms; a step ${step.toFixed(2)} ms`);
    }
  } finally {
    await server.close();
  }
}
