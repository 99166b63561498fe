// Gives each program on the page a console of its own: a transcript where the
// program's output appears as it is written, the answer typed right after the
// prompt, and the program's source beside it. The programs come from the build
// as NAME.js and NAME.wasm; standard_streams.js, linked into each, hands their
// reads and writes to the console through Module.standardStreams.
'use strict';

const encoder = new TextEncoder();

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// Resolves to the program's factory, the global that NAME.js defines.
async function loadFactory(name) {
  await siteFiles.script(`${name}.js`);
  return window[name];
}

// Compiles NAME.wasm once; each run instantiates it afresh.
function compile(name) {
  return siteFiles.wasm(`${name}.wasm`);
}

// Builds the program's console and returns the part where its sources go.
function setUpProgram(section) {
  const name = section.dataset.program;

  const controls = element('div', 'controls');
  const runButton = element('button', 'run', 'Run');
  runButton.type = 'button';
  const endButton = element('button', 'end-input', 'Send end of input');
  endButton.type = 'button';
  endButton.disabled = true;
  const status = element('p', 'status', 'Not started');
  status.setAttribute('role', 'status');
  controls.append(runButton, endButton, status);

  const screen = element('pre', 'console');
  // A log: its label is allowed, and what is added to it is read as it comes.
  screen.setAttribute('role', 'log');
  screen.setAttribute('aria-label', `${name} console`);
  const transcript = element('span', 'transcript');
  transcript.setAttribute('aria-live', 'polite');
  const answer = element('input', 'answer');
  answer.type = 'text';
  answer.autocomplete = 'off';
  answer.spellcheck = false;
  answer.setAttribute('autocapitalize', 'off');
  answer.setAttribute('aria-label', `Answer to ${name}`);
  answer.hidden = true;
  screen.append(transcript, answer);

  const consolePart = element('div', 'console-part');
  consolePart.append(controls, screen);
  const sourcePart = element('div', 'source-part');
  sourcePart.append(element('h3', null, 'Source, as compiled'));
  const body = element('div', 'program-body');
  body.append(consolePart, sourcePart);
  section.append(body);

  let run = null;

  function append(text, kind) {
    if (!text) return;
    const last = transcript.lastChild;
    if (last && last.className === kind) {
      last.textContent += text;
    } else {
      transcript.append(element('span', kind, text));
    }
    screen.scrollTop = screen.scrollHeight;
  }

  // Hands bytes to the program's read, or keeps them for its next read.
  function send(current, bytes) {
    if (current.waiting) {
      const wake = current.waiting;
      current.waiting = null;
      wake(bytes);
    } else {
      current.lines.push(bytes);
    }
  }

  function sendLine() {
    if (!run || run.endOfInput) return;
    const line = `${answer.value}\n`;
    answer.value = '';
    append(line, 'in');
    send(run, encoder.encode(line));
  }

  // As at a terminal, what was typed goes first, without a line end.
  function sendEndOfInput() {
    if (!run || run.endOfInput) return;
    if (answer.value) {
      append(answer.value, 'in');
      run.lines.push(encoder.encode(answer.value));
      answer.value = '';
    }
    run.endOfInput = true;
    if (run.waiting) send(run, new Uint8Array(0));
    answer.hidden = true;
    endButton.disabled = true;
  }

  function finish(current, text) {
    if (run !== current) return;
    run = null;
    // The focus moves before the field is hidden, so it never falls to the
    // page, which would hide its ring in WebKit.
    if (document.activeElement === answer) runButton.focus();
    status.textContent = text;
    answer.hidden = true;
    endButton.disabled = true;
  }

  async function start() {
    const current = {
      lines: [],
      waiting: null,
      endOfInput: false,
      decoders: [null, new TextDecoder(), new TextDecoder()],
      output: '',
    };
    run = current;
    announce('recording-reset', null);
    transcript.textContent = '';
    section.classList.add('started');
    runButton.textContent = 'Run again';
    endButton.disabled = false;
    answer.value = '';
    answer.hidden = false;
    answer.focus();
    status.textContent = 'Loading…';

    const standardStreams = {
      write(fd, bytes) {
        if (run !== current) return;
        const text = current.decoders[fd].decode(bytes, { stream: true });
        if (fd === 1) current.output += text;
        append(text, fd === 2 ? 'err' : 'out');
      },
      // Bytes at once when a line is at hand, else a promise of the next.
      read() {
        if (run !== current) return new Promise(() => {});
        if (current.lines.length) return current.lines.shift();
        if (current.endOfInput) return new Uint8Array(0);
        return new Promise((resolve) => { current.waiting = resolve; });
      },
    };

    let exitStatus = null;
    let watch = null;
    try {
      const [factory, compiled, lines] = await Promise.all([loadFactory(name), compile(name), watchedLines()]);
      if (run !== current) return;
      watch = window.callRecorder
        ? window.callRecorder.watchRun(name, compiled, lines && lines[name], (recording) => announce('recording', recording))
        : null;
      const program = await makeProgram(factory, compiled, {
        standardStreams,
        onExit(code) { exitStatus = code; },
      }, watch);
      if (run !== current) return;
      status.textContent = 'Running';
      // The program's read may wait for the person, so main is called
      // asynchronously; exit then runs what a native exit runs.
      const returned = await program.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true });
      try {
        program._exit(returned);
      } catch (error) {
        if (!error || error.name !== 'ExitStatus') throw error;
      }
    } catch (error) {
      if (!error || error.name !== 'ExitStatus') {
        finish(current, `Stopped: ${error && error.message ? error.message : error}`);
        return;
      }
      exitStatus = error.status;
    }
    finish(current, `Exited with status ${exitStatus}`);
    const recording = watch && watch.recording(current.output);
    if (recording) announce('recording', recording);
  }

  // Tells the views beside the console what the run's calls were.
  function announce(type, detail) {
    section.dispatchEvent(new CustomEvent(type, { detail }));
  }

  runButton.addEventListener('click', start);
  endButton.addEventListener('click', () => { sendEndOfInput(); if (run) runButton.focus(); });
  answer.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      sendLine();
    } else if (event.ctrlKey && event.key.toLowerCase() === 'd') {
      event.preventDefault();
      sendEndOfInput();
      runButton.focus();
    }
  });
  screen.addEventListener('click', () => {
    if (!answer.hidden && !window.getSelection().toString()) answer.focus();
  });
  return sourcePart;
}

let watchedLinesFile = null;

// Where the views mark the source: the lines that the build found.
function watchedLines() {
  if (!watchedLinesFile) {
    watchedLinesFile = siteFiles.json('watched_lines.json').catch(() => null);
  }
  return watchedLinesFile;
}

// Resolves to an instance of the program that main has not started, made
// of the compiled module; watch, where given, sees its imports and its
// instance first (see call_recorder.js).
function makeProgram(factory, compiled, options, watch) {
  return factory({
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, watch ? watch.prepare(imports) : imports).then((instance) => {
        if (watch) watch.attach(instance);
        receive(instance, compiled);
      });
      return {};
    },
    print() {},
    printErr() {},
    ...options,
  });
}

// A fresh instance of a program that is never started, for the recorder to
// call the program's compiled functions in.
async function freshInstance(name) {
  const [factory, compiled] = await Promise.all([loadFactory(name), compile(name)]);
  let instance = null;
  await makeProgram(factory, compiled, {
    standardStreams: { write() {}, read() { return new Uint8Array(0); } },
  }, { prepare: (imports) => imports, attach(made) { instance = made; } });
  return { instance, compiled };
}

// Shows each file the program was built from, its main file open.
function showSources(part, program, files) {
  files.forEach((file, index) => {
    const details = element('details', 'source-file');
    details.open = index === 0;
    details.append(element('summary', null, file));
    const code = element('pre', 'source', 'Loading…');
    code.dataset.file = file;
    // The pane scrolls, so the keyboard must reach it too.
    code.tabIndex = 0;
    code.setAttribute('role', 'region');
    code.setAttribute('aria-label', `Source of ${file} in ${program}`);
    details.append(code);
    part.append(details);
    siteFiles.text(`source/${file}`)
      .then((text) => {
        // One element a line, numbered by CSS, so that the call view can mark
        // a line; the line ends stay text, so textContent is still the file.
        code.textContent = '';
        code.classList.add('numbered');
        text.split(/(?<=\n)/).forEach((line) => {
          const end = line.endsWith('\n') ? 1 : 0;
          code.append(element('span', 'line', line.slice(0, line.length - end)), line.slice(line.length - end));
        });
      })
      .catch((error) => { code.textContent = error.message; });
  });
}

// The consoles are built at once, not after the list of sources: until then
// the page would hold nothing to focus, and a Tab would leave it.
document.addEventListener('DOMContentLoaded', async () => {
  if (window.callRecorder) window.callRecorder.connect({ freshInstance, watchedLines });
  const sourceParts = [...document.querySelectorAll('.program')]
    .map((section) => [section.dataset.program, setUpProgram(section)]);
  let sources = {};
  try {
    sources = await siteFiles.json('sources.json');
  } catch (error) {
    // Without the list the programs still run; only their sources are missing.
  }
  for (const [name, part] of sourceParts) showSources(part, name, sources[name] || []);
});
