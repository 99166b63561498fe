// The learner's version in its program's console: compiled and started in
// the learner's Worker, each line typed sent there (those typed while it
// compiles or runs once it can take them), where the version runs again on
// all the input so far, and what is new of its output shown. The
// run it makes has the shape of a run of the built program (console.js
// drives both alike).
import { compileVersion, answerVersion, compileLimit, runLimit, stopCompile } from './own_rule_client.js';
import { compileStepName, compileStoppedByLearnerSentence, compileStoppedSentence } from '../core/compile_steps.js';
import { compileFailureWords, recordingNotes, unrecordedWords, versionStopSentence } from '../core/version_words.js';
import { stoppedWorkerGoesOn } from './browser_limits.js';

/**
 * Faults to mark in the version's files: Clang's, or where a run stopped.
 * @typedef {{ file: string, line: number, kind: 'error' | 'warning' | 'note', message: string }[]} VersionMarks
 *
 * @typedef {{ readonly endOfInput: boolean, sendLine: (text: string) => void,
 *   sendEndOfInput: (typed: string) => void, stop: () => void }} ConsoleRun
 */

// Said after the page let a busy Worker go, in a browser that does not stop it.
const goesOn = stoppedWorkerGoesOn ? ' This browser may go on running it in the background until it is done.' : '';

// What the Worker's answer, other than a run, says happened; compiling
// holds the compile's step where the answer came before the version ran.
/** @param {{ step: string | null } | null} [compiling] */
function lostWords(answer, compiling = null) {
  if (answer.failure) return `Stopped: ${answer.failure}`;
  if (answer.stopped === 'compile') return `${compileStoppedSentence(answer.step, compileLimit)}${goesOn}`;
  if (answer.stopped === 'time') return `Your version was stopped: it ran more than ${runLimit / 1000} s.${goesOn}`;
  if (answer.stopped === 'learner' && compiling) return `${compileStoppedByLearnerSentence(compiling.step)}${goesOn}`;
  if (answer.stopped === 'learner') return `You stopped your version.${goesOn}`;
  return 'Your version no longer runs: the page let its Worker go. Run it again.';
}

// Shows what a run wrote, the calls it recorded, and how it ended; true
// where it goes on.
function showRun(run, { view, onMarks, onRecording }) {
  for (const { fd, text } of run.output) view.append(text, fd === 2 ? 'err' : 'out');
  if (run.recording) onRecording(run.recording);
  if (run.waiting) {
    view.setStatus('Your version is running');
    return false;
  }
  const notes = (run.recording && recordingNotes(run.recording)) || '';
  if (run.stop) {
    const { place } = run.stop;
    if (place) onMarks([{ file: place.file, line: place.line, kind: 'error', message: `stopped: ${run.stop.words}` }]);
    view.finished(`${versionStopSentence(run.stop)}${notes}`);
  } else {
    // A run that ended as it should, yet made no call that the page saw.
    const unseen = run.watched && !run.recording ? unrecordedWords(run.seen ?? 0) : '';
    view.finished(`Your version exited with status ${run.exitStatus}.${unseen || notes}`);
  }
  return true;
}

// Compiles the version and shows its first run: true where it goes on,
// waiting for input.
async function compileAndStart({ program, version, view, isCurrent, shown, build }) {
  // The compile's step, till the version starts to run.
  const compiling = { step: /** @type {string | null} */ (null), over: false };
  const answer = await compileVersion({ program, files: version.files }, (report) => {
    if (report.stage === 'run') compiling.over = true;
    if (report.stage !== 'version' || !report.step) return;
    compiling.step = report.step;
    if (isCurrent()) view.setStatus(`Compiling your version: ${compileStepName(report.step)}…`);
  });
  if (!isCurrent()) return false;
  view.offerStop(null);
  if (!answer.version) {
    view.finished(lostWords(answer, compiling.over ? null : compiling));
    return false;
  }
  if (answer.version.diagnostics) view.append(answer.version.diagnostics, 'err');
  shown.onMarks(answer.version.errors ?? []);
  if (!answer.run) {
    const kept = build.files() ? ' The page goes on using the last version that compiled.' : '';
    build.versionFailed();
    view.finished(`${compileFailureWords(answer.version)}${kept}`);
    return false;
  }
  build.useVersion(version.files);
  return !showRun(answer.run, shown);
}

/**
 * Compiles the version and runs it in the console view: the run it
 * returns takes the lines typed from the start, as a terminal does, those
 * typed while the version compiles or runs kept until it reads again, then
 * given to it together, in order.
 * @param {{ program: string, version: { files: { [path: string]: string } },
 *   view: ReturnType<typeof import('./console_view.js').createConsoleView>, isCurrent: () => boolean,
 *   onMarks: (marks: VersionMarks) => void, onRecording: (recording: import('../core/recording.js').Recording) => void,
 *   onEnd: () => void, build: ReturnType<typeof import('../core/current_build.js').createCurrentBuild> }} parts
 *   isCurrent tells whether the console still shows this run; onEnd hears that it ended; build hears
 *   of a version that compiled, which every view of the program then uses, or of one that did not
 * @returns {ConsoleRun}
 */
export function startVersion({ program, version, view, isCurrent, onMarks, onRecording, onEnd, build }) {
  view.setStatus('Compiling your version…');
  // Stop lets the Worker go, which answers what it was asked as stopped.
  view.offerStop(stopCompile);
  onMarks([]);
  const shown = { view, onMarks, onRecording };
  let endOfInput = false;
  // Typed and not yet given to the version; whether its end is, too.
  let typedAhead = '';
  let endTypedAhead = false;
  let over = false;
  // Whether an answer of the Worker is awaited: the compile's, at first.
  let busy = true;
  const end = () => {
    over = true;
    if (isCurrent()) onEnd();
  };

  // Gives the version all that was typed since it was last given input,
  // one answer of the Worker at a time, till it ends.
  async function giveTyped() {
    busy = true;
    const pending = () => !over && Boolean(typedAhead || endTypedAhead);
    while (pending()) {
      const text = typedAhead;
      const ended = endTypedAhead;
      typedAhead = '';
      endTypedAhead = false;
      view.offerStop(stopCompile);
      const answered = await answerVersion({ text, ended });
      if (over || !isCurrent()) break;
      view.offerStop(null);
      if (!answered.run) view.finished(lostWords(answered));
      if (!answered.run || showRun(answered.run, shown)) end();
    }
    busy = false;
  }

  compileAndStart({ program, version, view, isCurrent, shown, build }).then((running) => (running ? giveTyped() : end()));
  const take = (text, ended) => {
    typedAhead += text;
    endTypedAhead = ended;
    if (!busy) giveTyped();
  };
  return {
    get endOfInput() { return endOfInput; },
    sendLine(text) {
      if (!over && !endOfInput) take(text, false);
    },
    sendEndOfInput(typed) {
      if (over || endOfInput) return;
      endOfInput = true;
      take(typed, true);
    },
    stop() { over = true; },
  };
}
