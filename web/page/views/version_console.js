// The learner's version in its program's console: compiled and started in
// the learner's Worker, each line typed sent there, where the version runs
// again on all the input so far, and what is new of its output shown. The
// run it makes has the shape of a run of the built program (console.js
// drives both alike).
import { compileVersion, answerVersion, compileLimit, runLimit } from './own_rule_client.js';
import { compileStepName, compileStoppedSentence } from '../core/compile_steps.js';
import { compileFailureWords, recordingNotes, versionStopSentence } from '../core/version_words.js';

/**
 * Faults to mark in the version's files: Clang's, or where a run stopped.
 * @typedef {{ file: string, line: number, kind: 'error' | 'warning' | 'note', message: string }[]} VersionMarks
 *
 * @typedef {{ readonly endOfInput: boolean, sendLine: (text: string) => void,
 *   sendEndOfInput: (typed: string) => void, stop: () => void }} ConsoleRun
 */

// What the Worker's answer, other than a run, says happened.
function lostWords(answer) {
  if (answer.failure) return `Stopped: ${answer.failure}`;
  if (answer.stopped === 'compile') return compileStoppedSentence(answer.step, compileLimit);
  if (answer.stopped === 'time') return `Your version was stopped: it ran more than ${runLimit / 1000} s.`;
  if (answer.stopped === 'learner') return 'Your version was stopped.';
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
    const unseen = run.watched && !run.recording ? ' The page recorded nothing of it: no call went through a table entry that it watches.' : '';
    view.finished(`Your version exited with status ${run.exitStatus}.${unseen || notes}`);
  }
  return true;
}

/**
 * Compiles the version and runs it in the console view; resolves to the
 * run, which takes the lines typed, or null where it did not start or has
 * ended already.
 * @param {{ program: string, version: { files: { [path: string]: string } },
 *   view: ReturnType<typeof import('./console_view.js').createConsoleView>, isCurrent: () => boolean,
 *   onMarks: (marks: VersionMarks) => void, onRecording: (recording: import('../core/recording.js').Recording) => void,
 *   onEnd: () => void }} parts
 *   isCurrent tells whether the console still shows this run; onEnd hears that it ended
 * @returns {Promise<ConsoleRun | null>}
 */
export async function startVersion({ program, version, view, isCurrent, onMarks, onRecording, onEnd }) {
  view.setStatus('Compiling your version…');
  onMarks([]);
  const answer = await compileVersion({ program, files: version.files }, (report) => {
    if (report.stage === 'version' && report.step && isCurrent()) view.setStatus(`Compiling your version: ${compileStepName(report.step)}…`);
  });
  if (!isCurrent()) return null;
  if (!answer.version) {
    view.finished(lostWords(answer));
    return null;
  }
  if (answer.version.diagnostics) view.append(answer.version.diagnostics, 'err');
  onMarks(answer.version.errors ?? []);
  if (!answer.run) {
    view.finished(compileFailureWords(answer.version));
    return null;
  }
  const shown = { view, onMarks, onRecording };
  if (showRun(answer.run, shown)) return null;
  let endOfInput = false;
  let stopped = false;
  let sent = Promise.resolve();
  const send = (text, ended) => {
    sent = sent.then(async () => {
      const answered = await answerVersion({ text, ended });
      if (stopped || !isCurrent()) return;
      if (!answered.run) view.finished(lostWords(answered));
      if (!answered.run || showRun(answered.run, shown)) {
        stopped = true;
        onEnd();
      }
    });
  };
  return {
    get endOfInput() { return endOfInput; },
    sendLine(text) {
      if (!stopped && !endOfInput) send(text, false);
    },
    sendEndOfInput(typed) {
      if (stopped || endOfInput) return;
      endOfInput = true;
      send(typed, true);
    },
    stop() { stopped = true; },
  };
}
