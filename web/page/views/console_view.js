// The elements of one program's console: Run, Send end of input and the
// status above a screen where the program's output appears as it is
// written (console_transcript.js keeps it), with the answer field right
// after the prompt.
import { element } from './dom.js';
import { createTranscript } from './console_transcript.js';

// Run, Send end of input, Stop (shown while the learner's Worker works on
// a version), and the run's status.
function createControls() {
  const controls = element('div', 'controls');
  const runButton = element('button', 'run', 'Run');
  runButton.type = 'button';
  const endButton = element('button', 'end-input', 'Send end of input');
  endButton.type = 'button';
  endButton.disabled = true;
  const stopButton = element('button', 'stop', 'Stop');
  stopButton.type = 'button';
  stopButton.hidden = true;
  const status = element('p', 'status', 'Not started');
  status.setAttribute('role', 'status');
  controls.append(runButton, endButton, stopButton, status);
  return { element: controls, runButton, endButton, stopButton, status };
}

// The screen: the transcript of the run, and the answer field after it.
function createScreen(name) {
  const screen = element('pre', 'console');
  // A log: its label is allowed, and what is added to it is read as it comes.
  screen.setAttribute('role', 'log');
  screen.setAttribute('aria-label', `${name} console`);
  const transcript = createTranscript();
  const answer = element('input', 'answer');
  answer.type = 'text';
  answer.autocomplete = 'off';
  answer.spellcheck = false;
  answer.setAttribute('autocapitalize', 'off');
  answer.setAttribute('aria-label', `Answer to ${name}`);
  answer.hidden = true;
  screen.append(...transcript.elements, answer);
  return { element: screen, transcript, answer };
}

/**
 * @param {string} name the program's
 */
export function createConsoleView(name) {
  const { element: controls, runButton, endButton, stopButton, status } = createControls();
  const { element: screen, transcript, answer } = createScreen(name);
  const consolePart = element('div', 'console-part');
  consolePart.append(controls, screen);

  // Adds text of a kind (out, err, in) to the transcript, in sight.
  function append(text, kind) {
    if (!text) return;
    transcript.append(text, kind);
    screen.scrollTop = screen.scrollHeight;
  }

  /** @type {(() => void) | null} */
  let onStop = null;
  stopButton.addEventListener('click', () => {
    const stop = onStop;
    // The focus moves before the button is hidden, as in finished().
    runButton.focus();
    offerStop(null);
    stop?.();
  });

  // Shows Stop, which calls stop, or, with null, hides it.
  function offerStop(stop) {
    onStop = stop;
    if (!stop && document.activeElement === stopButton) runButton.focus();
    stopButton.hidden = !stop;
  }

  // Shows that a run has started: the field takes the keys at once.
  function started() {
    offerStop(null);
    transcript.clear();
    runButton.textContent = 'Run again';
    endButton.disabled = false;
    answer.value = '';
    answer.hidden = false;
    answer.focus();
    status.textContent = 'Loading…';
  }

  // The input is over, by the person or by the program's end.
  function inputClosed() {
    answer.hidden = true;
    endButton.disabled = true;
  }

  function finished(text) {
    // The focus moves before the field is hidden, so it never falls to the
    // page, which would hide its ring in WebKit.
    if (document.activeElement === answer) runButton.focus();
    offerStop(null);
    status.textContent = text;
    inputClosed();
  }

  // What was typed and not yet sent, taken out of the field.
  function takeTyped() {
    const typed = answer.value;
    answer.value = '';
    return typed;
  }

  return {
    element: consolePart,
    runButton, endButton, answer, screen,
    append, started, inputClosed, finished, takeTyped,
    /**
     * Shows Stop beside the status while stop can end what runs; null hides it.
     * @param {(() => void) | null} stop
     */
    offerStop,
    setStatus(text) { status.textContent = text; },
  };
}
