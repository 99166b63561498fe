// Reports of a download's progress, passed on a few times a second however
// many come, and never one held back for good: a report that comes too soon
// after the last one passed on is passed on once the interval is up, unless
// a newer one has taken its place. So the last report before a pause always
// arrives, and the bar shows the bytes that have come even while no more do.

/**
 * @typedef {{ stage: string, done: number, total: number }} ProgressReport
 */

/**
 * @param {(report: ProgressReport) => void} send
 * @param {number} [interval] the least time between two reports passed on, in ms
 * @returns {{ report: (report: ProgressReport) => void, stop: () => void }}
 */
export function throttledProgress(send, interval = 100) {
  let lastSent = { stage: null, at: -Infinity };
  /** @type {ProgressReport | null} */
  let held = null;
  /** @type {ReturnType<typeof setTimeout> | null} */
  let timer = null;

  function pass(report) {
    lastSent = { stage: report.stage, at: performance.now() };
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
      const report = { stage: given.stage, done: given.done, total: given.total };
      const soon = performance.now() - lastSent.at < interval;
      if (report.stage !== lastSent.stage || report.done >= report.total || !soon) {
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
