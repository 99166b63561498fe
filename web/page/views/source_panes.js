// The sources of one program beside its console: each file it was built
// from in a pane of its own, the main file open, each a read-only code view
// in which the call views mark lines. Marks may come before the files have
// arrived: each pane shows the latest as it is filled.
import { element } from './dom.js';

/**
 * A place in a source to mark: the line, its kind and its label.
 * @typedef {{ place: import('../core/recording.js').SourcePlace | undefined, kind: string, label: string }} SourceMark
 */

// CodeMirror is most of the page's code, and only the panes need it: it is
// loaded once the page stands, so that the page is drawn without waiting.
/** @type {Promise<typeof import('./code_view.js')> | null} */
let codeView = null;
function loadCodeView() {
  codeView ??= import('./code_view.js');
  return codeView;
}

// A code view takes a while to make on a slow phone: one is made a task,
// so that the page answers the keys in between, and only for an open pane
// that comes near sight.
const nearSight = new Map();
/** @type {IntersectionObserver | null} */
let sightWatcher = null;
function whenNearSight(holder, then) {
  const watcher = sightWatcher ?? new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting || !nearSight.has(entry.target)) continue;
      watcher.unobserve(entry.target);
      const seen = nearSight.get(entry.target);
      nearSight.delete(entry.target);
      seen();
    }
  }, { rootMargin: '0px 0px 64px 0px' });
  sightWatcher = watcher;
  nearSight.set(holder, then);
  watcher.observe(holder);
}

const waitingPanes = [];
function makeInTurn(make) {
  waitingPanes.push(make);
  if (waitingPanes.length === 1) setTimeout(makeNext, 0);
}
function makeNext() {
  waitingPanes.shift()();
  if (waitingPanes.length) setTimeout(makeNext, 0);
}

// One file's pane: a disclosure that holds its code view, made once the
// pane is open and its text has come: at once when now (a view marks it, or
// opened it), else when it comes near sight, so that what the page first
// shows waits for none of it. marks() gives the pane's marks as they stand.
function createPane(file, label, open, marks) {
  const details = element('details', 'source-file');
  details.open = open;
  details.append(element('summary', null, file));
  const holder = element('div', 'source loading', 'Loading…');
  holder.dataset.file = file;
  details.append(holder);
  /** @type {string | null} */
  let text = null;
  /** @type {ReturnType<typeof import('./code_view.js').createCodeView> | null} */
  let code = null;
  let making = false;
  let watched = false;
  let seen = false;

  function showMarks() {
    const shown = marks();
    holder.classList.toggle('has-marks', shown.length > 0);
    if (!code) return;
    code.setMarks(shown);
    if (details.open) code.reveal(shown.map((each) => each.line));
  }

  function failed(error) {
    holder.classList.remove('loading');
    holder.textContent = error.message;
  }

  function fill(now = false) {
    if (code || making || !details.open || text === null) return;
    if (!now && !seen) {
      if (!watched) {
        watched = true;
        whenNearSight(holder, () => { seen = true; fill(); });
      }
      return;
    }
    making = true;
    const doc = text;
    loadCodeView().then(({ createCodeView }) => makeInTurn(() => {
      holder.classList.remove('loading');
      code = createCodeView({ doc, label });
      holder.replaceChildren(code.element);
      showMarks();
    }), failed);
  }

  // A pane opened later is filled then, and shows its marks as it opens.
  details.addEventListener('toggle', () => {
    if (!details.open) return;
    fill();
    if (code) code.reveal(marks().map((each) => each.line));
  });

  return {
    element: details,
    text: () => text,
    setText(arrived) { text = arrived; fill(marks().length > 0); },
    failed,
    showMarks,
    // Opens the pane and makes its view at once.
    open() { details.open = true; fill(true); },
    fillNow() { fill(true); },
  };
}

/**
 * Shows the files that listed resolves to (paths in the site's source/).
 * @param {{ files: import('../core/site_files.js').SiteFiles, program: string, listed: Promise<string[]> }} parts
 */
export function createSourcePanes({ files, program, listed }) {
  const part = element('div', 'source-part');
  part.append(element('h3', null, 'Source, as compiled'));
  const panes = new Map();
  /** @type {SourceMark[]} */
  let marks = [];

  const marksIn = (file) => marks.flatMap(({ place, kind, label }) => (place && place.file === file
    ? [{ line: place.line, kind, label }] : []));

  // A file of the site is fetched; one given its text (the learner's) is
  // shown first, in place of any pane of that name before it.
  function addPane(file, index, givenText = null) {
    const pane = createPane(file, `Source of ${file} in ${program}`, index === 0 || givenText !== null, () => marksIn(file));
    const firstPane = givenText === null ? null : part.querySelector('.source-file');
    if (firstPane) firstPane.before(pane.element);
    else part.append(pane.element);
    panes.set(file, pane);
    const text = givenText === null ? files.text(`source/${file}`) : Promise.resolve(givenText);
    text.then((arrived) => { if (panes.get(file) === pane) pane.setText(arrived); }, pane.failed);
  }

  listed.then((sources) => sources.forEach((file, index) => addPane(file, index)));

  return {
    element: part,
    // Shows text as the file named file, first and open, in place of the
    // pane of that name.
    showFile(file, text) {
      const shown = panes.get(file);
      if (shown && shown.text() === text) return;
      if (shown) shown.element.remove();
      addPane(file, 0, text);
    },
    /**
     * Marks the given places and no other line, and shows them in the open panes.
     * @param {SourceMark[]} newMarks
     */
    mark(newMarks) {
      marks = newMarks;
      for (const [file, pane] of panes) {
        if (marksIn(file).length) pane.fillNow();
        pane.showMarks();
      }
    },
    /**
     * The text of the line at place, where its file has come, else null.
     * @param {import('../core/recording.js').SourcePlace} place
     */
    lineOf(place) {
      const text = panes.get(place.file)?.text();
      return text ? text.split('\n')[place.line - 1] ?? null : null;
    },
    // Opens the files that hold the given places, for a recording just shown.
    open(places) {
      for (const place of places) {
        const pane = place && panes.get(place.file);
        if (pane) pane.open();
      }
    },
  };
}
