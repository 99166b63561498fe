// Reports of a download's progress, passed on a few times a second however
// many come, and never one held back for good: a report that comes too soon
// after the last one passed on is passed on once the interval is up, unless
// a newer one has taken its place. So the last report before a pause always
// arrives, and the bar shows the bytes that have come even while no more do.

/**
 * @typedef {{ stage: string, done: number, total: number, step?: string }} ProgressReport
 *   step: what a compile works on now, a file's name, 'link' or 'meter' (compile_steps.js)
 */

/**
 * @param {(report: ProgressReport) => void} send
 * @param {number} [interval] the least time between two reports passed on, in ms
 * @returns {{ report: (report: ProgressReport) => void, stop: () => void }}
 */
export function throttledProgress(send, interval = 100) {
  /** @type {{ stage: string | null, step?: string, at: number }} */
  let lastSent = { stage: null, at: -Infinity };
  /** @type {ProgressReport | null} */
  let held = null;
  /** @type {ReturnType<typeof setTimeout> | null} */
  let timer = null;

  function pass(report) {
    lastSent = { stage: report.stage, step: report.step, at: performance.now() };
    send(report);
  }

  function sendHeld() {
    timer = null;
    if (held === null) return;
    const report = held;
    held = null;
    pass(report);
  }

  return {
    // The report is copied, as the sender may change it in place.
    report(given) {
      const report = { stage: given.stage, done: given.done, total: given.total, ...(given.step ? { step: given.step } : {}) };
      const soon = performance.now() - lastSent.at < interval;
      // A new stage or step is passed on at once: a compile's step is said as it begins.
      if (report.stage !== lastSent.stage || report.step !== lastSent.step || report.done >= report.total || !soon) {
        held = null;
        if (timer !== null) clearTimeout(timer);
        timer = null;
        pass(report);
        return;
      }
      held = report;
      timer ??= setTimeout(sendHeld, interval - (performance.now() - lastSent.at));
    },
    // The work is over: a report held back is dropped.
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      held = null;
    },
  };
}
