// The page's side of the learner's Worker (worker/own_rule_worker.js): made
// at the first request, so that nothing of the compiler is fetched before
// the learner asks for it, and kept, so that later compiles reuse it. A
// Worker that fails, that the learner stops, or whose compile and sort
// outlast the time limit, is let go, and the next request makes a new one.

/**
 * How long the learner's compile and sort may take, from the compile's
 * start: a rule that includes the heaviest headers takes a few seconds on
 * a slow machine, and its sort is bounded by its steps.
 */
export const timeLimit = 30000;

/** @type {Worker | null} */
let worker = null;
let nextId = 1;
/** @type {Map<number, { resolve: (answer: any) => void, onProgress: (progress: any) => void, timer: any }>} */
const waiting = new Map();

// Ends every request with the answer, and lets the Worker go.
function letGo(made, answer) {
  for (const [, request] of waiting) {
    clearTimeout(request.timer);
    request.resolve(answer);
  }
  waiting.clear();
  made.terminate();
  if (worker === made) worker = null;
}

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
      // The time limit counts from the learner's compile, not the compiler's fetch.
      if (progress.stage === 'rule' && !request.timer) {
        request.timer = setTimeout(() => letGo(made, { stopped: 'time' }), timeLimit);
      }
      request.onProgress(progress);
      return;
    }
    clearTimeout(request.timer);
    waiting.delete(id);
    request.resolve(event.data);
  });
  made.addEventListener('error', (event) => {
    event.preventDefault();
    letGo(made, { failure: event.message || 'The compiler could not be started.' });
  });
  worker = made;
  return made;
}

/**
 * Resolves to the Worker's answer: { compiled, recording }, { failure }, or
 * { stopped: 'time' | 'learner' } where the Worker was let go before it
 * answered.
 * @param {{ program: string, source: string, chosen: string | null, values: number[] }} request
 * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} [onProgress]
 *   hears of the compiler's loading, { stage: 'fetch' | 'compile', done, total }, and of the start
 *   of the learner's compile, { stage: 'rule' }
 */
export function compileAndSort(request, onProgress = () => {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, { resolve, onProgress, timer: null });
    theWorker().postMessage({ id, ...request });
  });
}

/** Stops what the Worker is doing: it is let go, and a new one is made at the next request. */
export function stopCompile() {
  if (worker) letGo(worker, { stopped: 'learner' });
}
