// One program's console on the page: Run starts the compiled program afresh
// on run_streams.js's streams, watched by the recorder (program_uses.js), and
// the person's lines go to its reads. The section's feed hears of each new
// run and of what was recorded of it.
import { createConsoleView } from './console_view.js';
import { createRunStreams } from '../core/run_streams.js';
import { watchedRun } from '../core/program_uses.js';

/**
 * @param {{ program: string, programs: import('../core/program_uses.js').Programs,
 *   feed: import('./section_feed.js').SectionFeed }} parts
 */
export function createConsole({ program, programs, feed }) {
  const view = createConsoleView(program);
  /** @type {import('../core/run_streams.js').RunStreams | null} */
  let run = null;

  async function start() {
    if (run) run.stop();
    const streams = createRunStreams((text, fd) => view.append(text, fd === 2 ? 'err' : 'out'));
    run = streams;
    const isCurrent = () => run === streams;
    feed.reset();
    view.started();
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

  function sendLine() {
    if (!run || run.endOfInput) return;
    const line = `${view.takeTyped()}\n`;
    view.append(line, 'in');
    run.sendLine(line);
  }

  function sendEndOfInput() {
    if (!run || run.endOfInput) return;
    const typed = view.takeTyped();
    view.append(typed, 'in');
    run.sendEndOfInput(typed);
    view.inputClosed();
  }

  view.runButton.addEventListener('click', start);
  view.endButton.addEventListener('click', () => { sendEndOfInput(); if (run) view.runButton.focus(); });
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
  return { element: view.element };
}
