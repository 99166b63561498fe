// The page's side of a Worker that answers requests: made at the first
// request, kept while it is used, and let go when it fails, when the
// learner stops it, when a request's compile or its run outlasts its own
// time limit, or when it has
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
 * @property {number} compileLimit ms that the compiler's work on a request may take: from the
 *   progress report { stage: 'rule' } or { stage: 'version' } (the compile begins, the compiler
 *   loaded) to { stage: 'run' } or the answer
 * @property {number} runLimit ms from the progress report { stage: 'run' } (what was compiled
 *   runs) to the answer
 * @property {number} idleLimit ms that the Worker may stand unused before it is let go
 * @property {(run: () => void, ms: number) => any} [setTimer]
 * @property {(timer: any) => void} [clearTimer]
 */

// Sets a request's limits as its progress is heard: the compile's counts
// the compiler's work, not its fetch; the run's counts from the end of the
// compile. stop lets the Worker go with the answer given.
function limitsOf({ compileLimit, runLimit, setTimer, clearTimer }) {
  return (request, { stage, step }, stop) => {
    if ((stage === 'rule' || stage === 'version') && request.limited === null) {
      request.limited = 'compile';
      request.timer = setTimer(() => stop({ stopped: 'compile', step: request.step }), compileLimit);
    } else if (stage === 'run' && request.limited !== 'run') {
      clearTimer(request.timer);
      request.limited = 'run';
      request.timer = setTimer(() => stop({ stopped: 'time' }), runLimit);
    }
    if (request.limited === 'compile' && step) request.step = step;
  };
}

/**
 * @param {ClientOptions} options
 */
export function createWorkerClient({ makeWorker, compileLimit, runLimit, idleLimit, setTimer = setTimeout, clearTimer = clearTimeout }) {
  const timeLimited = limitsOf({ compileLimit, runLimit, setTimer, clearTimer });
  /** @type {WorkerLike | null} */
  let worker = null;
  let nextId = 1;
  let idle = null;
  /**
   * Each request not yet answered; timer is its compile's or its run's limit, as limited says,
   * and step the step its compile is on.
   * @type {Map<number, { resolve: (answer: any) => void, onProgress: (progress: any) => void, timer: any,
   *   limited: 'compile' | 'run' | null, step: string | null }>}
   */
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
      timeLimited(request, data.progress, (answer) => letGo(which, answer));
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
     * Resolves to the Worker's answer, { failure }, or, where the Worker
     * was let go before it answered, { stopped: 'compile', step } (the
     * compile outlasted its limit on that step, or null where none was
     * told), { stopped: 'time' } (the run outlasted its own) or
     * { stopped: 'learner' }.
     * @param {object} request
     * @param {(progress: any) => void} [onProgress]
     */
    request(request, onProgress = () => {}) {
      clearTimer(idle);
      idle = null;
      return new Promise((resolve) => {
        const id = nextId++;
        waiting.set(id, { resolve, onProgress, timer: null, limited: null, step: null });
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
