// The call view and the line view of one run move together: a step of the
// call view is the line step that enters that call of the rule, and a line
// step inside the rule's call k is the call view's step k. Each view tells
// the link where the learner moved it; the link moves the other view there,
// as a follower, which tells nothing back. No DOM.

/**
 * Where the rule's calls stand among a line recording's steps: the step
 * that enters each call (entries, in order), and the step that entered the
 * frame that made the first of them (sortEntry; 0 where none was found).
 * @typedef {{ entries: number[], sortEntry: number }} RuleCallSteps
 */

/**
 * The steps of the recording that enter a call of the function named rule,
 * and the step that entered the function that made the first call.
 * @param {import('../worker/line_recorder.js').LineRecording} recording
 * @param {string} rule
 * @returns {RuleCallSteps}
 */
export function ruleCallSteps({ map, sites, depths }, rule) {
  const entries = [];
  for (let event = 0; event < sites.length; event++) {
    if ((depths[event] & 1) && map.functions[map.sites[sites[event]].function].name === rule) entries.push(event);
  }
  let sortEntry = 0;
  if (entries.length) {
    const callerDepth = (depths[entries[0]] >> 1) - 1;
    for (let event = entries[0] - 1; event >= 0; event--) {
      if (depths[event] === callerDepth * 2 + 1) {
        sortEntry = event;
        break;
      }
    }
  }
  return { entries, sortEntry };
}

/**
 * The call view's step at a line step: the calls of the rule entered up to
 * it (0 before the first), at most steps, the last the call view has.
 * @param {RuleCallSteps} calls
 * @param {number} event
 * @param {number} steps
 */
export function callAtLine({ entries }, event, steps) {
  let low = 0;
  let high = entries.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (entries[middle] <= event) low = middle + 1;
    else high = middle;
  }
  return Math.min(low, steps);
}

/**
 * The line step at the call view's step: the line view stays where it is
 * (at) while that is already this step's; else the step that enters call
 * step, or for step 0 the step that entered the sort. null where the
 * recording did not keep that call.
 * @param {RuleCallSteps} calls
 * @param {number} step
 * @param {number} at the line view's step
 * @param {number} steps the call view's steps
 * @returns {number | null}
 */
export function lineAtCall(calls, step, at, steps) {
  if (at >= 0 && callAtLine(calls, at, steps) === step) return at;
  if (step === 0) return calls.sortEntry;
  return calls.entries[step - 1] ?? null;
}

/**
 * A view's side of the link: where it stands, and how it is moved as the follower.
 * @typedef {{ at: () => number, follow: (to: number) => void }} LinkedView
 */

/**
 * The link of one section's call view and line view. Each side is null
 * while its view shows nothing of the console's last run.
 */
export function createStepLink() {
  /** @type {(LinkedView & { rule: string, steps: number }) | null} */
  let calls = null;
  /** @type {(LinkedView & { recording: import('../worker/line_recorder.js').LineRecording }) | null} */
  let lines = null;
  /** @type {RuleCallSteps | null} */
  let found = null;
  const joined = () => {
    if (!calls || !lines) return null;
    found ??= ruleCallSteps(lines.recording, calls.rule);
    return found.entries.length ? { calls, lines, found } : null;
  };

  return {
    /**
     * The call view shows a recording of the console's run (null: none).
     * @param {(LinkedView & { rule: string, steps: number }) | null} side
     */
    showCalls(side) {
      calls = side;
      found = null;
    },
    /**
     * The line view shows a recording of the console's run (null: none).
     * @param {(LinkedView & { recording: import('../worker/line_recorder.js').LineRecording }) | null} side
     */
    showLines(side) {
      lines = side;
      found = null;
    },
    /** The line step that a line view just opened starts at: the call view's step, where it stands past 0. */
    openingLine() {
      const both = joined();
      if (!both || both.calls.at() === 0) return 0;
      return lineAtCall(both.found, both.calls.at(), -1, both.calls.steps) ?? 0;
    },
    /** @param {number} step the call view's step, where the learner moved it */
    callMoved(step) {
      const both = joined();
      if (!both) return;
      const target = lineAtCall(both.found, step, both.lines.at(), both.calls.steps);
      if (target !== null && target !== both.lines.at()) both.lines.follow(target);
    },
    /** @param {number} event the line view's step, where the learner moved it */
    lineMoved(event) {
      const both = joined();
      if (!both) return;
      const step = callAtLine(both.found, event, both.calls.steps);
      if (step !== both.calls.at()) both.calls.follow(step);
    },
  };
}
