// The steps of a recorded sort, and everything the player says of each: a
// recording in, plain data out (rows, words, counters, the source lines to
// mark), so that what a step shows can be checked without a browser. Where
// the recorder found the position that each call compared (a learner's
// version, which may compare in any order), a pass begins wherever the
// position goes back; else call k of a sort of n values compares position
// k mod (n - 1) with the next one, in pass 1 + k div (n - 1), as the
// program's own sort does.

// The pass and position of each call.
function placesOf(calls, size) {
  if (calls.length && calls.every((call) => typeof call.position === 'number')) {
    let pass = 1;
    return calls.map((call, k) => {
      if (k > 0 && call.position <= calls[k - 1].position) pass++;
      return { pass, position: call.position };
    });
  }
  const perPass = size - 1;
  return calls.map((call, k) => ({ pass: Math.floor(k / perPass) + 1, position: k % perPass }));
}

// The steps from the calls of the rule: rows[k] is the array as it stood
// at call k, and rows[k + 1] as it stood after that step (the last, after
// the sort, or null where it was not seen).
export function sortSteps(calls, rows) {
  const places = placesOf(calls, rows[0].length);
  let exchanges = 0;
  // Each step has rows of its own, so that a view may keep or hand on one.
  return calls.map((call, k) => {
    const before = [...rows[k]];
    const after = rows[k + 1] ? [...rows[k + 1]] : null;
    // Equal neighbours that the rule says to exchange are exchanged, and
    // the row looks as it did: only the call can tell.
    const exchanged = after !== null
      && (before.some((value, index) => value !== after[index]) || (call.result !== 0 && call.left === call.right));
    if (exchanged) exchanges++;
    return {
      ...places[k],
      left: call.left,
      right: call.right,
      result: call.result,
      ...(call.returnLine ? { returnLine: call.returnLine } : {}),
      exchanged,
      before,
      after,
      comparisons: k + 1,
      exchanges,
    };
  });
}

// The numbers of the steps (from 1) that begin a pass, as recorded.
export function passStarts(steps) {
  const starts = [];
  steps.forEach((step, index) => {
    if (index === 0 || steps[index - 1].pass !== step.pass) starts.push(index + 1);
  });
  return starts;
}

const times = (count) => (count === 1 ? 'once' : `${count} times`);

// What the live region says at index (0: before the first call).
function stepWords(recording, index) {
  if (index === 0) {
    const total = recording.steps.length;
    let calls = `exchange_sort will call ${recording.rule} ${times(total)}.`;
    if (recording.stopped) {
      calls = total === 0
        ? `exchange_sort called ${recording.rule} once, and that call did not return: no step ran.`
        : `exchange_sort called ${recording.rule} ${times(total + 1)}: the last call did not return.`;
    }
    return `Before the sort: ${recording.initial.join(' ')}. ${calls}`;
  }
  const step = recording.steps[index - 1];
  const outcome = step.exchanged ? `so ${step.left} and ${step.right} are exchanged` : `so ${step.left} and ${step.right} stay`;
  const words = `Pass ${step.pass}, position ${step.position}: `
    + `${recording.rule}(${step.left}, ${step.right}) returned ${step.result}, ${outcome}`;
  if (index < recording.steps.length) return words;
  return recording.stopped
    ? `${words}. The next call, ${recording.rule}(${recording.stopped.left}, ${recording.stopped.right}), stopped the sort.`
    : `${words}. That was the last call: the sort returns.`;
}

// The line where the call that did not return stopped, where the recording
// knows it, else the rule's own line, said to be no more than its function.
function stopMark(recording) {
  const lines = recording.lines || {};
  const stopped = recording.stopped;
  if (!stopped) return [];
  const call = `${recording.rule}(${stopped.left}, ${stopped.right})`;
  if (stopped.place) return [{ place: stopped.place, kind: 'error', label: `${call} stopped here` }];
  return lines.rule ? [{ place: lines.rule, kind: 'error', label: `${call} stopped in this function` }] : [];
}

// The source lines marked at a step: the call through the pointer, the
// return of the rule that ran with what it returned, the exchange where
// there was one, and at the last, where a call that did not return stopped.
// A build that found no lines leaves them out of its recording.
function stepMarks(recording, step, last) {
  const lines = recording.lines || {};
  const returned = lines.rule && step.returnLine ? { file: lines.rule.file, line: step.returnLine } : lines.rule;
  const marks = [
    { place: lines.call, kind: 'call', label: 'the call' },
    { place: returned, kind: 'rule', label: `returned ${step.result}` },
  ];
  if (step.exchanged) marks.push({ place: lines.exchange, kind: 'exchange', label: 'the exchange' });
  return [...marks, ...(last ? stopMark(recording) : [])].filter((mark) => mark.place);
}

// The lines of the moment before the first call: where the rule is handed
// to exchange_sort (by the program, or by the page), and the parameter of
// exchange_sort that holds it; and where a call stopped, when none returned.
function handingMarks(recording) {
  const lines = recording.lines || {};
  const handed = recording.handedBy === 'program'
    ? { place: lines.pass, kind: 'call', label: `passes ${recording.rule}` }
    : { place: lines.rule, kind: 'rule', label: 'handed to exchange_sort by the page' };
  const marks = [handed, { place: lines.takes, kind: 'sort', label: `rule holds ${recording.ruleSlot}` }];
  return [...marks, ...(recording.steps.length === 0 ? stopMark(recording) : [])].filter((mark) => mark.place);
}

// How many calls went through the pointer, and which made no step.
function callsSaid(recording) {
  const total = recording.steps.length;
  if (!recording.stopped) return `${times(total)}, a step each.`;
  if (total === 0) return 'once, and that call did not return.';
  return `${times(total + 1)}, a step each but the last, which did not return.`;
}

// What step 0 shows: the call of exchange_sort, and what its pointer holds.
function startOfSort(recording) {
  const total = recording.steps.length;
  const entry = recording.handedBy === 'page' && recording.source !== undefined
    ? `the entry where the page put ${recording.rule}` : `the entry that holds ${recording.rule}`;
  return {
    before: { caption: 'Before the sort', values: recording.initial, marked: [], markKind: '' },
    after: null,
    call: [{ code: `exchange_sort(data, ${recording.size}, ${recording.rule})` }, ' is called.'],
    exchange: ['In the compiled program a function pointer is an index into its table of functions: ',
      { code: 'rule' }, ` holds ${recording.ruleSlot}, ${entry}, and each `, { code: 'rule(data[j], data[j + 1])' },
      ` in exchange_sort calls the function found there: ${callsSaid(recording)}`],
    counters: { step: `0 of ${total}`, pass: '–', position: '–', comparisons: `0 of ${total}`, exchanges: '0' },
    marks: handingMarks(recording),
    words: stepWords(recording, 0),
  };
}

// Everything the player shows at index, as data. Text is a list of parts:
// a string, or { code } or { result } for the words set apart.
export function describeStep(recording, index) {
  const total = recording.steps.length;
  if (index === 0) return startOfSort(recording);
  const step = recording.steps[index - 1];
  const last = recording.steps[total - 1];
  const pair = [step.position, step.position + 1];
  let after;
  if (step.after) {
    after = {
      caption: step.exchanged ? 'After the exchange' : 'After the step: no exchange',
      values: step.after,
      marked: pair,
      markKind: step.exchanged ? 'exchanged' : 'kept',
    };
  } else {
    after = { caption: 'After the step: the recorder did not see the array again', values: [], marked: [], markKind: '' };
  }
  return {
    before: {
      caption: `At the call: data[${step.position}] and data[${step.position + 1}] compared`,
      values: step.before,
      marked: pair,
      markKind: 'compared',
    },
    after,
    call: [{ code: `${recording.rule}(${step.left}, ${step.right})` }, ' returned ', { result: String(step.result) }],
    exchange: step.exchanged
      ? [{ code: `exchange_cells(&data[${step.position}], &data[${step.position + 1}])` },
        `: ${step.left} and ${step.right} trade places.`]
      : ['No exchange: both cells stay.'],
    counters: {
      step: `${index} of ${total}`,
      pass: `${step.pass} of ${last.pass}`,
      position: String(step.position),
      comparisons: `${step.comparisons} of ${last.comparisons}`,
      exchanges: String(step.exchanges),
    },
    marks: stepMarks(recording, step, index === total),
    words: stepWords(recording, index),
  };
}
