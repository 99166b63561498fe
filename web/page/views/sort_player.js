// The player: one recording of a sort, shown one step at a time, with its
// controls and keys. What each step shows comes from sort_steps.js, where
// each move leads from player_state.js; this module only draws them.
import { button, element } from './dom.js';
import { fillRow, makeRow, setRowCaption } from './cells.js';
import { scaleOf } from '../core/bar_placement.js';
import { describeStep, passStarts } from '../core/sort_steps.js';
import { closedMoves, moveKeys, moveTarget } from '../core/player_state.js';

/** @typedef {import('../core/recording.js').SortRecording} SortRecording */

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

// The buttons of the moves, Play and the speed; onMove(move) and onPlay()
// are told of the clicks.
function createControls(onMove, onPlay) {
  const controls = element('div', 'step-controls');
  controls.setAttribute('role', 'group');
  controls.setAttribute('aria-label', 'Steps');
  const buttons = {};
  for (const [move, className, text, label] of moveButtons) {
    buttons[move] = button(className, text, label);
    buttons[move].addEventListener('click', () => onMove(move));
  }
  const play = button('play', '▶ Play');
  buttons.play = play;
  play.addEventListener('click', onPlay);
  const speedLabel = element('label', 'speed');
  const speed = /** @type {HTMLInputElement} */ (element('input', 'speed-input'));
  speed.type = 'range';
  speed.min = '1';
  speed.max = '20';
  speed.value = '4';
  const speedValue = element('output', 'speed-value');
  speedLabel.append('Speed ', speed, speedValue);
  const showSpeed = () => { speedValue.textContent = `${speed.value} steps a second`; };
  speed.addEventListener('input', showSpeed);
  showSpeed();
  controls.append(buttons.toStart, buttons.previousPass, buttons.stepBack, play,
    buttons.stepForward, buttons.nextPass, buttons.toEnd, speedLabel);
  return {
    element: controls,
    speed,
    delay: () => 1000 / Number(speed.value),
    showPlaying(playing) {
      play.textContent = playing ? '⏸ Pause' : '▶ Play';
      play.setAttribute('aria-pressed', playing ? 'true' : 'false');
    },
    // Closes the buttons of the moves that lead nowhere new.
    close(closed) {
      for (const [move, control] of Object.entries(buttons)) control.disabled = closed[move];
    },
  };
}

// The parts that show one step: the rows at the call and after it, the
// call and the exchange in words, the counters, the marked lines and the
// live words.
function createStepParts() {
  const parts = {
    before: makeRow('At the call'),
    callText: element('p', 'call-text'),
    exchangeText: element('p', 'exchange-text'),
    after: makeRow('After the step'),
    counters: createCounters(),
    markedLines: element('div', 'line-text'),
    words: element('p', 'step-words'),
  };
  parts.words.setAttribute('aria-live', 'polite');
  return parts;
}

// The lines that the step marks, each with its place and its text as the
// panes hold it, and their words: they stand with the step, so that the
// step and its lines are seen together however the page is laid out.
// Where the player follows the line view, the panes mark that view's line.
function drawMarkedLines(container, marks, panes, lead) {
  if (!marks.length) {
    container.replaceChildren();
    return;
  }
  const list = element('ul', 'marked-lines');
  list.setAttribute('aria-label', lead ? 'Marked in the source' : 'The lines of this step');
  for (const mark of marks) {
    const item = element('li', `mark-${mark.kind}`);
    const code = panes.lineOf(mark.place);
    item.append(element('span', 'place', `${mark.place.file}:${mark.place.line}`));
    if (code !== null) item.append(element('code', 'code', code.trim()));
    item.append(element('span', 'label', mark.label));
    list.append(item);
  }
  container.replaceChildren(list);
}

// Draws the step, and marks its lines in the panes: shown there where the
// player leads, kept for later where it follows the line view, whose live
// words are then the ones read.
function drawStep(parts, shown, scale, panes, lead) {
  setRowCaption(parts.before, shown.before.caption);
  fillRow(parts.before, shown.before.values, scale, shown.before.marked, shown.before.markKind);
  // The start clears the row after, so that it reads the same however it
  // was reached.
  parts.after.hidden = shown.after === null;
  setRowCaption(parts.after, shown.after ? shown.after.caption : 'After the step');
  fillRow(parts.after, shown.after ? shown.after.values : [], scale,
    shown.after ? shown.after.marked : [], shown.after ? shown.after.markKind : '');
  parts.callText.replaceChildren(...nodesOf(shown.call));
  parts.exchangeText.replaceChildren(...nodesOf(shown.exchange));
  parts.counters.show(shown.counters);
  drawMarkedLines(parts.markedLines, shown.marks, panes, lead);
  panes.mark(shown.marks, 'calls', lead);
  parts.words.setAttribute('aria-live', lead ? 'polite' : 'off');
  parts.words.textContent = shown.words;
}

const keysWords = 'Right and Left arrows step, Space plays and pauses, Home and End go to the start and the end, '
  + 'Page Up and Page Down by passes.';

// A recording of the learner's version says so: its sort is theirs.
const sortOf = (recording) => (recording.build === 'version' ? 'your version of exchange_sort' : 'exchange_sort');
const titles = {
  run: (recording) => (recording.build === 'version'
    ? `Your version of ${recording.program}, run: your exchange_sort with ${recording.rule}`
    : `${recording.program}'s run: its exchange_sort with ${recording.rule}`),
  'own numbers': (recording) => `Your numbers, sorted by ${sortOf(recording)} with ${recording.rule}`,
  'sample numbers': (recording) => `The program's ten numbers, sorted by ${sortOf(recording)} with ${recording.rule}`,
  exercise: (recording) => `Your answer, checked: ${sortOf(recording)} with ${recording.rule}, on the set where it parts from the reference`,
};

// A button that has just been disabled would drop the focus to the page;
// it is kept in the player, where the keys still work.
function keepFocusIn(player) {
  const focused = /** @type {HTMLButtonElement | null} */ (document.activeElement);
  if (focused && focused.disabled && player.contains(focused)) player.focus();
}

// Plays the steps: step() moves one on and tells whether another is left;
// each tick waits as long as the speed says.
function createPlayback(controls, step) {
  /** @type {ReturnType<typeof setTimeout> | null} */
  let timer = null;
  function tick() {
    timer = step() ? setTimeout(tick, controls.delay()) : null;
    controls.showPlaying(timer !== null);
  }
  return {
    playing: () => timer !== null,
    play() {
      timer = setTimeout(tick, controls.delay());
      controls.showPlaying(true);
    },
    pause() {
      if (timer === null) return;
      clearTimeout(timer);
      timer = null;
      controls.showPlaying(false);
    },
  };
}

// The player's keys while it has the focus: the moves, and Space to play.
function listenToKeys(player, controls, { togglePlay, makeMove }) {
  player.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    // The speed slider keeps its own arrow keys, and a button its Space.
    if (event.target === controls.speed) return;
    if (event.key === ' ' && event.target === player) {
      event.preventDefault();
      togglePlay();
    } else if (Object.hasOwn(moveKeys, event.key)) {
      event.preventDefault();
      makeMove(moveKeys[event.key]);
    }
  });
}

function playerElement(program) {
  const player = element('div', 'sort-player');
  player.tabIndex = 0;
  player.hidden = true;
  player.setAttribute('aria-label', `${program}'s sort, step by step. ${keysWords}`);
  return player;
}

/**
 * @param {string} program
 * @param {ReturnType<typeof import('./source_panes.js').createSourcePanes>} panes whose lines each step marks
 * @param {ReturnType<typeof import('../core/step_link.js').createStepLink>} [link] which moves the line view
 *   of the console's run with this player's steps of it
 */
export function createSortPlayer(program, panes, link) {
  const player = playerElement(program);
  const title = element('p', 'recording-title');
  const parts = createStepParts();
  /** @type {SortRecording | null} */
  let recording = null;
  /** @type {number[]} */
  let starts = [];
  let index = 0;
  const controls = createControls((move) => makeMove(move), () => togglePlay());
  const playback = createPlayback(controls, () => {
    go(index + 1);
    return recording !== null && index < recording.steps.length;
  });
  // The line view moves the player where it follows the learner's line steps.
  const follow = (step) => { playback.pause(); go(step, false); };
  player.append(title, parts.before, parts.callText, parts.exchangeText, parts.after, parts.counters.element,
    parts.markedLines, controls.element, parts.words);

  // lead: the learner moved the player, and the line view follows.
  function go(to, lead = true) {
    if (!recording) return;
    index = Math.max(0, Math.min(recording.steps.length, to));
    const shown = describeStep(recording, index);
    drawStep(parts, shown, scaleOf(recording.initial), panes, lead);
    controls.close(closedMoves(index, recording.steps.length, starts));
    keepFocusIn(player);
    if (lead) link?.callMoved(index);
  }

  function togglePlay() {
    if (!recording || playback.playing()) {
      playback.pause();
      return;
    }
    if (index === recording.steps.length) go(0);
    playback.play();
  }

  // Every move the reader makes pauses the playing first.
  function makeMove(move) {
    if (!recording) return;
    playback.pause();
    go(moveTarget(move, index, recording.steps.length, starts));
  }

  listenToKeys(player, controls, { togglePlay, makeMove });
  controls.showPlaying(false);

  return {
    element: player,
    /**
     * @param {SortRecording} newRecording
     * @param {import('./section_feed.js').RecordingOrigin} origin
     * @param {number} [at] the step shown first, from 0
     */
    show(newRecording, origin, at = 0) {
      playback.pause();
      recording = newRecording;
      starts = passStarts(recording.steps);
      title.textContent = titles[origin](recording);
      player.hidden = false;
      panes.open(Object.values(recording.lines || {}));
      link?.showCalls(origin === 'run' ? { rule: recording.rule, steps: recording.steps.length, at: () => index, follow } : null);
      go(at);
    },
    reset() {
      playback.pause();
      recording = null;
      player.hidden = true;
      link?.showCalls(null);
      panes.mark([]);
    },
  };
}
