// The page's side of the learner's Worker (worker/own_rule_worker.js): made
// at the first request, so that nothing of the compiler is fetched before
// the learner asks for it, and kept, so that later compiles reuse it. A
// Worker that fails is let go, and the next request makes a new one.
/** @type {Worker | null} */
let worker = null;
let nextId = 1;
const waiting = new Map();

/** @returns {Worker} */
function theWorker() {
  if (worker) return worker;
  // The Worker's bundle stands beside the page's in the site.
  const made = new Worker(new URL('./own_rule_worker.js', import.meta.url), { type: 'module' });
  made.addEventListener('message', (event) => {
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
  made.addEventListener('error', (event) => {
    event.preventDefault();
    for (const [, request] of waiting) request.resolve({ failure: event.message || 'The compiler could not be started.' });
    waiting.clear();
    made.terminate();
    if (worker === made) worker = null;
  });
  worker = made;
  return made;
}

/**
 * Resolves to the Worker's answer: { compiled, recording } or { failure }.
 * @param {{ program: string, source: string, chosen: string | null, values: number[] }} request
 * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
 *   hears of the compiler's loading: { stage: 'fetch' | 'compile', done, total }
 */
export function compileAndSort(request, onProgress = () => {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, { resolve, onProgress });
    theWorker().postMessage({ id, ...request });
  });
}
