// The learner's Worker: the only place where Clang runs and where the
// learner's compiled code is called, so that neither can stop the page.
// It is asked, by messages of own_rule_client.js:
//   { id, source, chosen, values }: compile source and sort values with the
//   compiled exchange_sort handing it the chosen function (or the first).
// and answers { id, progress } while the compiler is fetched, then
// { id, compiled, recording } (the recording null where nothing ran), or
// { id, failure } where the page itself failed.
import * as siteFiles from './site_files.js';
import { freshInstance, watchedLines } from './programs.js';
import { recordSortWithRuleIn } from './call_recorder.js';
import { createRuleCompiler } from './rule_compiler.js';
import { instantiateRule } from './learner_rule.js';

let compiler = null;
function ruleCompiler() {
  compiler ??= Promise.all([siteFiles.text('source/sorting/exchange_sort.hpp'), siteFiles.text('rule_guard.cpp')])
    .then(([header, guardSource]) => createRuleCompiler({
      toolchain: () => import(new URL('./clang/bundle.js', import.meta.url).href),
      files: { 'exchange_sort.hpp': header },
      guardSource,
    }));
  compiler.catch(() => { compiler = null; });
  return compiler;
}

let lastCompile = null;

async function compileAndSort({ id, source, chosen, values }) {
  // The bytes come in thousands of pieces: the page hears of them at most
  // every 100 ms, and of each new stage at once, so that it has time to draw.
  let lastSaid = { stage: null, at: 0 };
  const progress = (stage) => {
    const now = performance.now();
    if (stage.stage === lastSaid.stage && stage.done < stage.total && now - lastSaid.at < 100) return;
    lastSaid = { stage: stage.stage, at: now };
    self.postMessage({ id, progress: stage });
  };
  const rules = await ruleCompiler();
  // The same source and choice need no second compile.
  if (!lastCompile || lastCompile.source !== source || lastCompile.chosen !== chosen) {
    const compiled = await rules.compile(source, chosen, progress);
    lastCompile = {
      source,
      chosen,
      compiled,
      module: compiled.wasm ? await WebAssembly.compile(compiled.wasm) : null,
    };
  }
  const { compiled, module } = lastCompile;
  const answer = { ...compiled, wasm: undefined };
  if (!module) return { id, compiled: answer, recording: null };
  const [made, lines] = await Promise.all([freshInstance('Chosen_Order'), watchedLines()]);
  const sortStarted = performance.now();
  const rule = instantiateRule(module, compiled.rule);
  const recording = recordSortWithRuleIn(made, lines && lines.Chosen_Order, values, rule);
  const timings = { ...compiled.timings, sort: performance.now() - sortStarted };
  return { id, compiled: answer, recording: { ...recording, source, timings } };
}

self.addEventListener('message', (event) => {
  compileAndSort(event.data).then((answer) => self.postMessage(answer),
    (failure) => self.postMessage({ id: event.data.id, failure: String(failure && failure.message || failure) }));
});
