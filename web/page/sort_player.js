// The player: one recording of a sort, shown one step at a time, with its
// controls and keys. What each step shows comes from sort_steps.js, where
// each move leads from player_state.js; this module only draws them.
import { button, element } from './dom.js';
import { fillRow, makeRow, scaleOf, setRowCaption } from './cells.js';
import { describeStep, passStarts } from './sort_steps.js';
import { closedMoves, moveKeys, moveTarget } from './player_state.js';

// Text parts (see describeStep) as nodes.
function nodesOf(parts) {
  return parts.map((part) => {
    if (typeof part === 'string') return part;
    if (part.code !== undefined) return element('code', null, part.code);
    return element('strong', 'result', part.result);
  });
}

function createCounters() {
  const counters = element('dl', 'counters');
  const counter = {};
  for (const [name, label] of [['step', 'Step'], ['pass', 'Pass'], ['position', 'Position'],
    ['comparisons', 'Comparisons'], ['exchanges', 'Exchanges']]) {
    const pair = element('div', `counter counter-${name}`);
    counter[name] = element('dd', null);
    pair.append(element('dt', null, label), counter[name]);
    counters.append(pair);
  }
  return { element: counters, show(values) { for (const name of Object.keys(counter)) counter[name].textContent = values[name]; } };
}

const moveButtons = [
  ['toStart', 'to-start', 'Start', 'To the start'],
  ['previousPass', 'previous-pass', '◀◀ Pass', 'To the start of the pass, or of the pass before'],
  ['stepBack', 'step-back', '◀ Step', 'Step back'],
  ['stepForward', 'step-forward', 'Step ▶', 'Step forward'],
  ['nextPass', 'next-pass', 'Pass ▶▶', 'To the start of the next pass'],
  ['toEnd', 'to-end', 'End', 'To the end'],
];

// panes: the program's source panes, whose lines each step marks.
export function createSortPlayer(program, panes) {
  const player = element('div', 'sort-player');
  player.tabIndex = 0;
  player.hidden = true;
  player.setAttribute('aria-label',
    `${program}'s sort, step by step. Right and Left arrows step, Space plays and pauses, Home and End go to the start and the end, Page Up and Page Down by passes.`);

  const title = element('p', 'recording-title');
  const before = makeRow('At the call');
  const callText = element('p', 'call-text');
  const exchangeText = element('p', 'exchange-text');
  const after = makeRow('After the step');
  const counters = createCounters();
  const lineText = element('p', 'line-text');

  const controls = element('div', 'step-controls');
  controls.setAttribute('role', 'group');
  controls.setAttribute('aria-label', 'Steps');
  const buttons = {};
  for (const [move, className, text, label] of moveButtons) {
    buttons[move] = button(className, text, label);
    buttons[move].addEventListener('click', () => makeMove(move));
  }
  const play = button('play', '▶ Play');
  const speedLabel = element('label', 'speed');
  const speed = element('input', 'speed-input');
  speed.type = 'range';
  speed.min = '1';
  speed.max = '20';
  speed.value = '4';
  const speedValue = element('output', 'speed-value');
  speedLabel.append('Speed ', speed, speedValue);
  controls.append(buttons.toStart, buttons.previousPass, buttons.stepBack, play,
    buttons.stepForward, buttons.nextPass, buttons.toEnd, speedLabel);

  const words = element('p', 'step-words');
  words.setAttribute('aria-live', 'polite');

  player.append(title, before, callText, exchangeText, after, counters.element, lineText, controls, words);

  let recording = null;
  let starts = [];
  let index = 0;
  let timer = null;

  function showSpeed() {
    speedValue.textContent = `${speed.value} steps a second`;
  }

  function render() {
    const shown = describeStep(recording, index);
    const scale = scaleOf(recording.initial);
    setRowCaption(before, shown.before.caption);
    fillRow(before, shown.before.values, scale, shown.before.marked, shown.before.markKind);
    // The start clears the row after, so that it reads the same however it
    // was reached.
    after.hidden = shown.after === null;
    setRowCaption(after, shown.after ? shown.after.caption : 'After the step');
    fillRow(after, shown.after ? shown.after.values : [], scale,
      shown.after ? shown.after.marked : [], shown.after ? shown.after.markKind : '');
    callText.replaceChildren(...nodesOf(shown.call));
    exchangeText.replaceChildren(...nodesOf(shown.exchange));
    counters.show(shown.counters);
    lineText.textContent = shown.lineText;
    panes.mark(shown.marks);
    words.textContent = shown.words;
    const closed = closedMoves(index, recording.steps.length, starts);
    for (const [move, control] of Object.entries(buttons)) control.disabled = closed[move];
    // A button that has just been disabled would drop the focus to the
    // page; keep it in the view, where the keys still work.
    if (document.activeElement && document.activeElement.disabled && player.contains(document.activeElement)) {
      player.focus();
    }
  }

  function showPlaying() {
    play.textContent = timer ? '⏸ Pause' : '▶ Play';
    play.setAttribute('aria-pressed', timer ? 'true' : 'false');
  }

  function pause() {
    if (!timer) return;
    clearTimeout(timer);
    timer = null;
    showPlaying();
  }

  function go(to) {
    index = Math.max(0, Math.min(recording.steps.length, to));
    render();
  }

  function tick() {
    go(index + 1);
    timer = index < recording.steps.length ? setTimeout(tick, 1000 / Number(speed.value)) : null;
    showPlaying();
  }

  function togglePlay() {
    if (!recording) return;
    if (timer) {
      pause();
      return;
    }
    if (index === recording.steps.length) go(0);
    timer = setTimeout(tick, 1000 / Number(speed.value));
    showPlaying();
  }

  // Every move the reader makes pauses the playing first.
  function makeMove(move) {
    if (!recording) return;
    pause();
    go(moveTarget(move, index, recording.steps.length, starts));
  }

  play.addEventListener('click', togglePlay);
  speed.addEventListener('input', showSpeed);
  player.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || !recording) return;
    // The speed slider keeps its own arrow keys, and a button its Space.
    if (event.target === speed) return;
    if (event.key === ' ' && event.target === player) {
      event.preventDefault();
      togglePlay();
    } else if (Object.hasOwn(moveKeys, event.key)) {
      event.preventDefault();
      makeMove(moveKeys[event.key]);
    }
  });

  showSpeed();
  showPlaying();

  return {
    element: player,
    // own tells a recording of the learner's numbers from one of a run.
    show(newRecording, own) {
      pause();
      recording = newRecording;
      starts = passStarts(recording.steps);
      index = 0;
      title.textContent = own
        ? `${recording.numbers === 'sample' ? 'The program\'s ten numbers' : 'Your numbers'}, sorted by the compiled exchange_sort with ${recording.rule}`
        : `${recording.program}'s run: the compiled exchange_sort with ${recording.rule}`;
      player.hidden = false;
      panes.open(Object.values(recording.lines || {}));
      render();
    },
    reset() {
      pause();
      recording = null;
      player.hidden = true;
      panes.mark([]);
    },
  };
}
