// What the menu's view says of its recording, as plain data: the line of
// each call in the list, and the sentence and live words about the latest
// call. A call's slot is null where the recorder could not find
// menu_actions in memory.

export function callWords(call) {
  if (call.slot === null) return `Read ${call.read}: the call through the table went to ${call.name}`;
  return `Read ${call.read}: menu_actions[${call.slot}](${call.read}) calls ${call.name}`;
}

// The latest call of the recording, or null before the first.
export function latestCall(recording) {
  return recording.calls.length ? recording.calls[recording.calls.length - 1] : null;
}

// The sentence about the latest call, as text parts: a string, or { code }.
export function latestCallSentence(recording) {
  const last = latestCall(recording);
  if (!last) return ['No call through the table yet.'];
  return [`Read ${last.read}, so the loop calls `, { code: `menu_actions[${last.slot}](${last.read})` },
    ', which is ', { code: last.name }, '.'];
}

// The source lines marked for the latest call: the call through the table
// and the line of the action that ran.
export function latestCallMarks(recording) {
  const last = latestCall(recording);
  if (!last) return [];
  const lines = recording.lines || { actions: {} };
  return [
    { place: lines.call, kind: 'call', label: `calls slot ${last.slot}` },
    { place: lines.actions && lines.actions[last.name], kind: 'rule', label: `${last.name} ran` },
  ];
}
