// The steps of a recorded sort, and everything the player says of each: a
// recording in, plain data out (rows, words, counters, the source lines to
// mark), so that what a step shows can be checked without a browser. Call
// k of a sort of n values compares position k mod (n - 1) with the next
// one, in pass 1 + k div (n - 1).

// The steps from the calls of the rule: rows[k] is the array as it stood
// at call k, and rows[k + 1] as it stood after that step (the last, after
// the sort, or null where it was not seen).
export function sortSteps(calls, rows) {
  const perPass = rows[0].length - 1;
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
      pass: Math.floor(k / perPass) + 1,
      position: k % perPass,
      left: call.left,
      right: call.right,
      result: call.result,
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

// What the live region says at index (0: before the first call).
function stepWords(recording, index) {
  if (index === 0) {
    const calls = recording.stopped
      ? `exchange_sort called ${recording.rule} ${recording.steps.length + 1} times: the last call did not return.`
      : `exchange_sort will call ${recording.rule} ${recording.steps.length} times.`;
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

function placeText(place) {
  return `${place.file}:${place.line}`;
}

// The source lines marked at a step: the call through the pointer, the
// rule's line with what it returned, and the exchange where there was one.
// A build that found no lines leaves them out of its recording.
function stepMarks(recording, step) {
  const lines = recording.lines || {};
  const marks = [
    { place: lines.call, kind: 'call', label: 'the call', name: 'the call' },
    { place: lines.rule, kind: 'rule', label: `returned ${step.result}`, name: recording.rule },
  ];
  if (step.exchanged) marks.push({ place: lines.exchange, kind: 'exchange', label: 'the exchange', name: 'the exchange' });
  return marks.filter((mark) => mark.place);
}

// Everything the player shows at index, as data. Text is a list of parts:
// a string, or { code } or { result } for the words set apart.
export function describeStep(recording, index) {
  const total = recording.steps.length;
  if (index === 0) {
    return {
      before: { caption: 'Before the sort', values: recording.initial, marked: [], markKind: '' },
      after: null,
      call: [{ code: `exchange_sort(data, ${recording.size}, ${recording.rule})` },
        ` is called: rule holds ${recording.ruleSlot}, the index of ${recording.rule} in the function table.`],
      exchange: [`Each of its ${total} calls of rule is one step.`],
      counters: { step: `0 of ${total}`, pass: '–', position: '–', comparisons: `0 of ${total}`, exchanges: '0' },
      lineText: '',
      marks: [],
      words: stepWords(recording, 0),
    };
  }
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
  const marks = stepMarks(recording, step);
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
    lineText: marks.length
      ? `Marked in the source: ${marks.map((mark) => `${mark.name}, ${placeText(mark.place)}`).join('; ')}.`
      : '',
    marks,
    words: stepWords(recording, index),
  };
}
