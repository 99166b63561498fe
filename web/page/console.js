// One program's console on the page: Run starts the compiled program afresh
// on run_streams.js's streams, the person's lines go to its reads, and the
// recorder watches the run. The section is told of the run's calls by a
// 'recording' event (its detail the recording, sent again as the menu calls
// each action) and of a new run by 'recording-reset'.
import { createConsoleView } from './console_view.js';
import { createRunStreams } from './run_streams.js';
import { compile, loadFactory, makeProgram, watchedLines } from './programs.js';
import { watchRun } from './call_recorder.js';

function announce(section, type, detail) {
  section.dispatchEvent(new CustomEvent(type, { detail }));
}

// Runs the program to its end on streams; resolves to its watch and exit
// status, or to null once the run no longer counts (isCurrent tells), or
// throws what stopped it.
async function runProgram(name, streams, isCurrent, view, onRecording) {
  const [factory, compiled, lines] = await Promise.all([loadFactory(name), compile(name), watchedLines()]);
  if (!isCurrent()) return null;
  const watch = watchRun(name, compiled, lines && lines[name], onRecording);
  let exitStatus = null;
  const program = await makeProgram(factory, compiled, {
    standardStreams: streams.standardStreams,
    onExit(code) { exitStatus = code; },
  }, watch);
  if (!isCurrent()) return null;
  view.setStatus('Running');
  try {
    // The program's read may wait for the person, so main is called
    // asynchronously; exit then runs what a native exit runs.
    const returned = await program.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true });
    program._exit(returned);
  } catch (error) {
    if (!error || error.name !== 'ExitStatus') throw error;
    exitStatus = error.status;
  }
  return { watch, exitStatus };
}

export function setUpConsole(section) {
  const name = section.dataset.program;
  const view = createConsoleView(section, name);
  let run = null;

  function stopRun() {
    if (run) run.stop();
    run = null;
  }

  async function start() {
    stopRun();
    const streams = createRunStreams((text, fd) => view.append(text, fd === 2 ? 'err' : 'out'));
    run = streams;
    const isCurrent = () => run === streams;
    announce(section, 'recording-reset', null);
    view.started();
    let outcome;
    try {
      outcome = await runProgram(name, streams, isCurrent, view,
        (recording) => announce(section, 'recording', recording));
    } catch (error) {
      if (isCurrent()) {
        run = null;
        view.finished(`Stopped: ${error && error.message ? error.message : error}`);
      }
      return;
    }
    if (!isCurrent()) return;
    run = null;
    view.finished(`Exited with status ${outcome.exitStatus}`);
    const recording = outcome.watch && outcome.watch.recording(streams.output);
    if (recording) announce(section, 'recording', recording);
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
    if (!view.answer.hidden && !window.getSelection().toString()) view.answer.focus();
  });
  return view;
}
