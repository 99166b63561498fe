// One program's console on the page: Run starts the compiled program afresh
// on run_streams.js's streams, watched by the recorder (program_uses.js), and
// the person's lines go to its reads, those typed while it loads or runs
// kept for its next, as at a terminal; runVersion runs the learner's version
// of it alike (version_console.js). The section's feed hears of each new
// run and of what was recorded of it.
import { createConsoleView } from './console_view.js';
import { startVersion } from './version_console.js';
import { createRunStreams } from '../core/run_streams.js';
import { watchedRun } from '../core/program_uses.js';

// The console's keys: Enter sends the line, Ctrl+D and the button the end
// of input, to the run that current() gives; a click on the screen gives
// the answer field the keys.
// given hears what each run was given.
function wireKeys(view, current, given) {
  function sendLine() {
    const run = current();
    if (!run || run.endOfInput) return;
    const line = `${view.takeTyped()}\n`;
    view.append(line, 'in');
    given(line, false);
    run.sendLine(line);
  }

  function sendEndOfInput() {
    const run = current();
    if (!run || run.endOfInput) return;
    const typed = view.takeTyped();
    view.append(typed, 'in');
    given(typed, true);
    run.sendEndOfInput(typed);
    view.inputClosed();
  }

  view.endButton.addEventListener('click', () => { sendEndOfInput(); if (current()) view.runButton.focus(); });
  view.answer.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      sendLine();
    } else if (event.ctrlKey && event.key.toLowerCase() === 'd') {
      event.preventDefault();
      sendEndOfInput();
      view.runButton.focus();
    }
  });
  view.screen.addEventListener('click', () => {
    if (!view.answer.hidden && !String(window.getSelection())) view.answer.focus();
  });
}

// What the latest run was given, which the line view (lines) makes the
// run again on: started(files) begins a run of the version's files (null,
// the original), given(text, ended) adds what the run was given.
function givenInput(lines) {
  let input = { text: '', ended: false };
  return {
    started(files) {
      input = { text: '', ended: false };
      const of = input;
      lines?.runStarted({ files, input: () => of.text, ended: () => of.ended });
    },
    given(text, ended) {
      input.text += text;
      input.ended ||= ended;
    },
  };
}

/**
 * @param {{ program: string, programs: import('../core/program_uses.js').Programs,
 *   feed: import('./section_feed.js').SectionFeed,
 *   build: ReturnType<typeof import('../core/current_build.js').createCurrentBuild>,
 *   lines?: { runStarted: (run: import('./line_view.js').LinesOfRun) => void } }} parts
 *   build: which build the program's views use, which Run and a version's compile set; lines hears
 *   of each run, and of the input it is given, to show its lines
 */
export function createConsole({ program, programs, feed, build, lines }) {
  const view = createConsoleView(program);
  const input = givenInput(lines);
  const linesOf = input.started;
  /** @type {import('../core/run_streams.js').RunStreams | import('./version_console.js').ConsoleRun | null} */
  let run = null;
  // Which start is the console's latest: a run that it no longer shows is not drawn.
  let latest = {};

  // A new run begins: the one before it is stopped and its views cleared.
  function begin() {
    if (run) run.stop();
    run = null;
    latest = {};
    feed.reset();
    view.started();
    return latest;
  }

  async function start() {
    // Run runs the site's build, which every view of the program uses again.
    build.useOriginal();
    const started = begin();
    linesOf(null);
    const streams = createRunStreams((text, fd) => view.append(text, fd === 2 ? 'err' : 'out'));
    run = streams;
    const isCurrent = () => latest === started;
    let outcome;
    try {
      outcome = await watchedRun(programs, program, streams, {
        isCurrent,
        onRunning: () => view.setStatus('Running'),
        onRecording: (recording) => feed.show(recording, 'run'),
      });
    } catch (error) {
      if (!isCurrent()) return;
      run = null;
      view.finished(`Stopped: ${error instanceof Error ? error.message : error}`);
      return;
    }
    if (!outcome || !isCurrent()) return;
    run = null;
    view.finished(`Exited with status ${outcome.exitStatus}`);
    if (outcome.recording) feed.show(outcome.recording, 'run');
  }

  /**
   * Compiles the learner's version and runs it here; onMarks hears what to
   * mark in its files. What is typed from now on is the version's.
   * @param {{ files: { [path: string]: string } }} version
   * @param {(marks: import('./version_console.js').VersionMarks) => void} onMarks
   */
  function runVersion(version, onMarks) {
    const started = begin();
    linesOf(version.files);
    // Run starts the site's program, not the version, which its own button runs again.
    view.runButton.textContent = 'Run the original';
    const isCurrent = () => latest === started;
    run = startVersion({
      program, version, view, isCurrent, onMarks, build,
      onRecording: (recording) => feed.show(recording, 'run'),
      onEnd: () => { run = null; },
    });
  }

  // Once no version is in use, Run runs what the page runs.
  build.listen((files) => {
    if (!files && view.runButton.textContent === 'Run the original') view.runButton.textContent = 'Run again';
  });
  view.runButton.addEventListener('click', start);
  wireKeys(view, () => run, input.given);
  return { element: view.element, runVersion };
}
