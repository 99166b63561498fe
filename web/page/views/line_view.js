// "Line by line" under a program's console: the console's last run, made
// again in the learner's Worker from a build that records each line it
// runs (worker/line_recorder.js), shown one step at a time: the line
// marked in its file's pane, the frames with their variables, the output
// so far, and in words where the step is and what changed. What a step
// shows is core/line_steps.js's; this module draws it.
import { button, callViewPart, element } from './dom.js';
import { recordLines } from './own_rule_client.js';
import { cellsOnLine, framesAt, lineMoveTarget, nextStepOnLine, stepWords, valueWords } from '../core/line_steps.js';
import { withDigitGroups } from '../core/digit_groups.js';

/**
 * The run whose lines the view shows: the version's files (null: the
 * original), and the input it was given so far.
 * @typedef {{ files: { [path: string]: string } | null, input: () => string, ended: () => boolean }} LinesOfRun
 */

const moveButtons = [
  ['back', 'line-back', '◀ Back', 'Back a line'],
  ['next', 'line-next', 'Next line ▶', 'Next line, into a call'],
  ['over', 'line-over', 'Over ▶▶', 'Next line of this function, over its calls'],
  ['out', 'line-out', 'Out ▲', 'Out of this function'],
  ['cursor', 'line-to-cursor', 'To cursor ▶|', 'To cursor: run to the next step on the line where the cursor stands in a source pane (key C)'],
];
const moveKeys = { ArrowRight: 'next', ArrowLeft: 'back', ArrowDown: 'over', ArrowUp: 'out', Home: 'start', End: 'end', c: 'cursor', C: 'cursor' };
const keysWords = 'Right arrow: next line; Left arrow: back; Down arrow: over; Up arrow: out; Home and End: the first and the last step; '
  + 'C: run to the line where the cursor stands in a source pane.';

// A variable, as a row: its name, and its value, or its cells, each that
// the current line names by index (named) labelled so.
function variableRow(variable, context, named) {
  const row = element('div', `line-variable${variable.changed ? ' changed' : ''}${variable.set ? '' : ' unset'}`);
  const name = element('dt', null, variable.name);
  const value = element('dd', null);
  const words = valueWords(variable, context);
  if (variable.type.kind === 'array' && variable.set) {
    const cells = element('ol', 'line-cells');
    words.split(', ').forEach((cell, index) => {
      const names = named.filter((each) => each.cell === index).map((each) => each.name);
      const item = element('li', `line-cell${names.length ? ' named' : ''}`, cell);
      item.title = `${variable.name}[${index}]`;
      if (names.length) item.append(element('span', 'line-cell-name', names.join(', ')));
      cells.append(item);
    });
    const said = named.map((each) => `${each.name} is ${variable.name}[${each.cell}]`).join('; ');
    cells.setAttribute('aria-label', `${variable.name}: ${words}${said ? `; ${said}` : ''}`);
    value.append(cells);
  } else {
    value.textContent = words;
  }
  if (variable.changed) value.append(element('span', 'changed-mark', ' (changed)'));
  row.append(name, value);
  return row;
}

// The frames, outermost first, each with its function, place and variables
// in scope; named: the cells that the current line names.
function drawFrames(list, frames, table, named) {
  list.replaceChildren(...frames.map((frame, depth) => {
    const item = element('li', `line-frame${depth === frames.length - 1 ? ' current' : ''}`);
    const heading = element('p', 'line-frame-name');
    heading.append(element('code', null, frame.function), ` ${frame.file}:${frame.line}`);
    const variables = element('dl', 'line-variables');
    const shown = frame.variables.filter((variable) => variable.inScope);
    variables.append(...shown.map((variable) => variableRow(variable, { frames, table },
      named.filter((each) => each.function === frame.function && each.array === variable.name))));
    item.append(heading, shown.length ? variables : element('p', 'line-no-variables', 'No variables.'));
    return item;
  }));
}

// The view's elements: the button that opens it, its status line, and the
// body that shows a step, with the buttons and keys of the moves, told to onMove.
function createLineParts(program, onMove) {
  const part = callViewPart(`${program}, line by line`, 'line-view');
  const open = button('line-view-open', 'Line by line');
  open.disabled = true;
  const said = element('p', 'line-view-status');
  said.setAttribute('role', 'status');
  const body = element('div', 'line-view-body');
  body.hidden = true;
  body.tabIndex = 0;
  body.setAttribute('aria-label', `${program}'s last run, line by line. ${keysWords}`);
  body.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || !Object.hasOwn(moveKeys, event.key)) return;
    event.preventDefault();
    onMove(moveKeys[event.key]);
  });
  const count = element('p', 'line-count');
  const controls = element('div', 'step-controls line-controls');
  controls.setAttribute('role', 'group');
  controls.setAttribute('aria-label', 'Lines');
  const buttons = Object.fromEntries(moveButtons.map(([move, className, text, label]) => {
    const made = button(className, text, label);
    made.addEventListener('click', () => onMove(move));
    controls.append(made);
    return [move, made];
  }));
  const words = element('p', 'line-words');
  words.setAttribute('aria-live', 'polite');
  // What a run to the cursor said where it did not move.
  const cursorSaid = element('p', 'line-cursor-said');
  cursorSaid.setAttribute('role', 'status');
  const frames = element('ol', 'line-frames');
  frames.setAttribute('aria-label', 'Frames, the current last');
  const output = element('pre', 'line-output');
  body.append(count, controls, cursorSaid, words, frames, element('p', 'line-output-label', 'Output up to this step'), output);
  part.append(open, said, body);
  return { part, open, said, body, count, buttons, cursorSaid, words, frames, output };
}

// Draws the step at event of the recording, and marks its line in the
// panes: shown there where the view leads, kept for later where it
// follows the call view, whose live words are then the ones read.
function drawStep(parts, recording, event, panes, lead) {
  const frames = framesAt(recording, event, event > 0 ? event - 1 : -1);
  const top = frames[frames.length - 1];
  const place = { file: top.file, line: top.line };
  drawFrames(parts.frames, frames, recording.table, cellsOnLine(frames, panes.lineOf(place) ?? ''));
  const { where, changed } = stepWords(frames, recording.table);
  parts.words.setAttribute('aria-live', lead ? 'polite' : 'off');
  parts.cursorSaid.textContent = '';
  parts.words.textContent = changed ? `${where}: ${changed}` : where;
  const steps = recording.sites.length;
  parts.count.textContent = recording.total > steps
    ? `Step ${event + 1} of the first ${withDigitGroups(steps)} of ${withDigitGroups(recording.total)} steps`
    : `Step ${event + 1} of ${withDigitGroups(steps)}`;
  parts.output.textContent = recording.output.slice(0, recording.written[event]);
  if (lead) panes.open([place]);
  panes.mark([{ place, kind: 'line', label: 'runs next' }], 'lines', lead);
  for (const [move, control] of Object.entries(parts.buttons)) {
    control.disabled = move !== 'cursor' && lineMoveTarget(recording, move, event) === event;
  }
  // A button just disabled would drop the focus to the page: it stays in the view, where the keys work.
  const focused = /** @type {HTMLButtonElement | null} */ (document.activeElement);
  if (focused && focused.disabled && parts.body.contains(focused)) parts.body.focus();
}

// What the Worker's answer says, where it holds no recording to step through.
function unrecordedWords(answer) {
  if (answer.failure) return `The lines could not be recorded: ${answer.failure}`;
  if (answer.stopped) return 'The lines were not recorded: the page let its Worker go.';
  if (!answer.lines) return 'The lines could not be recorded: your version no longer compiles.';
  return 'The run ran no line of its own files.';
}

// How many steps the run made, and how many of them are kept.
function recordedWords({ total, sites }) {
  return total > sites.length
    ? `The run made ${withDigitGroups(total)} line steps: the first ${withDigitGroups(sites.length)} are kept.`
    : `The run made ${withDigitGroups(total)} line steps.`;
}

// The step that a run to the cursor at place leads to from at; where it
// leads to none, null, and the view says why: no cursor in a pane, or no
// step (later) on its line.
function cursorTarget(recording, at, place, parts) {
  const found = place ? nextStepOnLine(recording, at, place) : null;
  if (typeof found === 'number') return found;
  const line = place && `${place.file}, line ${place.line}`;
  const kept = recording.total > recording.sites.length ? ` among the first ${withDigitGroups(recording.sites.length)} kept` : '';
  if (!place) parts.cursorSaid.textContent = 'Put the cursor on a line of a source pane first: To cursor runs to the next step on that line.';
  else if (found === 'never') parts.cursorSaid.textContent = `No step is ever on ${line}: no code of its own starts there.`;
  else parts.cursorSaid.textContent = `No later step${kept} is on ${line}.`;
  return null;
}

/**
 * @param {{ program: string, panes: ReturnType<typeof import('./source_panes.js').createSourcePanes>,
 *   link: ReturnType<typeof import('../core/step_link.js').createStepLink> }} parts
 *   panes: whose line each step marks, and where the cursor stands; link: which moves the call
 *   view of the console's run with these steps of it
 */
export function createLineView({ program, panes, link }) {
  const parts = createLineParts(program, (move) => go(move));
  /** @type {LinesOfRun | null} */
  let run = null;
  /** @type {any} */
  let recording = null;
  let at = 0;
  // Which request is the latest: an answer to an older one is not drawn.
  let asked = {};

  function go(move) {
    if (!recording) return;
    const target = move === 'cursor' ? cursorTarget(recording, at, panes.cursorPlace(), parts) : lineMoveTarget(recording, move, at);
    if (target === null) return;
    at = target;
    drawStep(parts, recording, at, panes, true);
    link.lineMoved(at);
  }
  // The call view moves the line view where it follows the learner's steps of the calls.
  const follow = (event) => {
    at = event;
    drawStep(parts, recording, at, panes, false);
  };

  function clear(sentence) {
    asked = {};
    recording = null;
    link.showLines(null);
    parts.body.hidden = true;
    parts.said.textContent = sentence;
    panes.mark([], 'lines');
  }

  parts.open.addEventListener('click', async () => {
    if (!run) return;
    const request = {};
    asked = request;
    parts.said.textContent = run.files ? 'Compiling your version to record its lines…' : 'Recording the lines of the run…';
    const answer = await recordLines({ program, files: run.files, input: run.input(), ended: run.ended() });
    if (asked !== request) return;
    if (!answer.lines?.sites.length) {
      clear(unrecordedWords(answer));
      return;
    }
    recording = answer.lines;
    parts.said.textContent = recordedWords(recording);
    parts.body.hidden = false;
    link.showLines({ recording, at: () => at, follow });
    at = link.openingLine();
    drawStep(parts, recording, at, panes, true);
    link.lineMoved(at);
    parts.body.focus();
  });

  return {
    element: parts.part,
    /**
     * The console started a run: the view ends what it showed, and offers this run's lines.
     * @param {LinesOfRun} started
     */
    runStarted(started) {
      run = started;
      parts.open.disabled = false;
      clear('');
    },
    /** The files changed: what the view showed is of files no longer there. */
    filesChanged() {
      if (recording || parts.said.textContent) clear('The files changed: run the program again to see its lines.');
    },
  };
}
