// The page's side of a Worker that answers requests: made at the first
// request, kept while it is used, and let go when it fails, when the
// learner stops it, when a request outlasts its time limit, or when it has
// stood unused a while, so that the memory of what it loaded is given back.
// The next request then makes a new one. The Worker and the timers are
// handed in, so that this runs under node as in the page.

/**
 * @typedef {object} WorkerLike
 * @property {(message: any) => void} postMessage
 * @property {() => void} terminate
 * @property {(type: 'message' | 'error', listener: (event: any) => void) => void} addEventListener
 *
 * @typedef {object} ClientOptions
 * @property {() => WorkerLike} makeWorker
 * @property {number} timeLimit ms from the progress report { stage: 'rule' } or { stage: 'version' }
 *   (the request's own work begins) to the answer
 * @property {number} idleLimit ms that the Worker may stand unused before it is let go
 * @property {(run: () => void, ms: number) => any} [setTimer]
 * @property {(timer: any) => void} [clearTimer]
 */

/**
 * @param {ClientOptions} options
 */
export function createWorkerClient({ makeWorker, timeLimit, idleLimit, setTimer = setTimeout, clearTimer = clearTimeout }) {
  /** @type {WorkerLike | null} */
  let worker = null;
  let nextId = 1;
  let idle = null;
  /** @type {Map<number, { resolve: (answer: any) => void, onProgress: (progress: any) => void, timer: any }>} */
  const waiting = new Map();

  // Ends every request with the answer, and lets the Worker go.
  function letGo(which, answer) {
    for (const [, request] of waiting) {
      clearTimer(request.timer);
      request.resolve(answer);
    }
    waiting.clear();
    clearTimer(idle);
    idle = null;
    which.terminate();
    if (worker === which) worker = null;
  }

  function answered(which, id, data) {
    const request = waiting.get(id);
    if (!request) return;
    if (data.progress) {
      // The time limit counts from the request's own work, not the compiler's fetch.
      if ((data.progress.stage === 'rule' || data.progress.stage === 'version') && !request.timer) {
        request.timer = setTimer(() => letGo(which, { stopped: 'time' }), timeLimit);
      }
      request.onProgress(data.progress);
      return;
    }
    clearTimer(request.timer);
    waiting.delete(id);
    request.resolve(data);
    if (!waiting.size) idle = setTimer(() => letGo(which, {}), idleLimit);
  }

  function theWorker() {
    if (worker) return worker;
    const which = makeWorker();
    which.addEventListener('message', (event) => answered(which, event.data.id, event.data));
    which.addEventListener('error', (event) => {
      event.preventDefault?.();
      letGo(which, { failure: event.message || 'The compiler could not be started.' });
    });
    worker = which;
    return which;
  }

  return {
    /**
     * Resolves to the Worker's answer, { failure }, or { stopped: 'time' |
     * 'learner' } where the Worker was let go before it answered.
     * @param {object} request
     * @param {(progress: any) => void} [onProgress]
     */
    request(request, onProgress = () => {}) {
      clearTimer(idle);
      idle = null;
      return new Promise((resolve) => {
        const id = nextId++;
        waiting.set(id, { resolve, onProgress, timer: null });
        theWorker().postMessage({ id, ...request });
      });
    },
    // Lets the Worker go, whatever it is doing.
    stop() {
      if (worker) letGo(worker, { stopped: 'learner' });
    },
    // Whether a Worker stands now.
    get standing() { return worker !== null; },
  };
}
