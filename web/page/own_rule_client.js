// The page's side of the learner's Worker (own_rule_worker.js): made at
// the first request, so that nothing of the compiler is fetched before the
// learner asks for it, and kept, so that later compiles reuse it.
let worker = null;
let nextId = 1;
const waiting = new Map();

function theWorker() {
  if (!worker) {
    worker = new Worker(new URL('./own_rule_worker.js', import.meta.url), { type: 'module' });
    worker.addEventListener('message', (event) => {
      const { id, progress } = event.data;
      const request = waiting.get(id);
      if (!request) return;
      if (progress) {
        request.onProgress(progress);
        return;
      }
      waiting.delete(id);
      request.resolve(event.data);
    });
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      for (const [, request] of waiting) request.resolve({ failure: event.message || 'The compiler could not be started.' });
      waiting.clear();
      worker.terminate();
      worker = null;
    });
  }
  return worker;
}

// Resolves to the Worker's answer: { compiled, recording } or { failure }.
// onProgress({ stage: 'fetch' | 'compile', done, total }) reports the
// compiler's loading.
export function compileAndSort(source, chosen, values, onProgress = () => {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, { resolve, onProgress });
    theWorker().postMessage({ id, source, chosen, values });
  });
}
