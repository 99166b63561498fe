// The sources of one program beside its console: each file it was built
// from in a pane of its own, the main file open, each a code view in which
// the call views mark lines, and in which the learner may change the file
// and run their version. Marks may come before the files have arrived: each
// pane shows the latest as it is filled.
import { button, element } from './dom.js';
import { createVersionWork } from './version_work.js';

/**
 * A place in a source to mark: the line, its kind and its label.
 * @typedef {{ place: import('../core/recording.js').SourcePlace | undefined, kind: string, label: string }} SourceMark
 */

/**
 * What a compile of the learner's version said of a line of one of its files.
 * @typedef {{ file: string, line: number, kind: 'error' | 'warning' | 'note', message: string }} VersionError
 */

/**
 * Every file of a program as its panes hold it, by its path as sources.json
 * lists it, and the paths of those that differ from the site's.
 * @typedef {{ files: { [path: string]: string }, changed: string[] }} Version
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

// A file's name in its summary, the word that it was changed, and the
// button that brings back the site's text while it is; a change clears
// what the button said of the last one.
function showName({ details, actions, file, changed }) {
  const summary = /** @type {HTMLElement} */ (details.firstElementChild);
  summary.replaceChildren(file, ...(changed ? [element('span', 'source-changed', ' — changed')] : []));
  details.classList.toggle('changed', changed);
  actions.back.hidden = !changed;
  if (changed) actions.said.textContent = '';
  actions.element.hidden = !changed && !actions.said.textContent;
}

// The marks in a pane, where its view stands, and in sight where it is open.
function drawMarks({ details, holder, code, shown, errorCount }) {
  holder.classList.toggle('has-marks', shown.length > 0);
  holder.classList.toggle('has-errors', errorCount > 0);
  if (!code) return;
  code.setMarks(shown);
  if (details.open) code.reveal(shown.map((each) => each.line));
}

// A pane's disclosure: the file's name, the button that brings back the
// site's text (shown while it is changed) and, in its place once pressed,
// what it did, and the holder of its view.
function paneElements(file, open, onBack) {
  const details = element('details', 'source-file');
  details.open = open;
  details.append(element('summary', null, file));
  const back = button('source-back', 'Back to the original', `Back to the original ${file}`);
  const said = element('p', 'source-file-said');
  said.setAttribute('role', 'status');
  const row = element('div', 'source-file-actions');
  row.append(said, back);
  row.hidden = true;
  const actions = { element: row, back, said };
  back.addEventListener('click', () => {
    if (!onBack()) return;
    said.textContent = `${file} is back to the original: Undo in its pane (Ctrl+Z) brings your change back.`;
    row.hidden = false;
  });
  const holder = element('div', 'source loading', 'Loading…');
  holder.dataset.file = file;
  details.append(row, holder);
  return { details, actions, holder };
}

// A pane's code view, made once the pane is open and its text has come:
// at once when now (a view marks it, or opened it), else when it comes
// near sight, so that what the page first shows waits for none of it. Its
// text is what textNow() gives as it is made, so that what was put in the
// pane before is what it shows. A pane opened later is filled then, and
// shows its marks as it opens (onShown).
function paneView({ details, holder, options, textNow, onShown }) {
  /** @type {ReturnType<typeof import('./code_view.js').createCodeView> | null} */
  let code = null;
  let making = false;
  let watched = false;
  let seen = false;
  /** @type {(() => void)[]} */
  let waiting = [];

  function failed(error) {
    holder.classList.remove('loading');
    holder.textContent = error.message;
  }

  function fill(now = false) {
    if (code || making || !details.open || textNow() === null) return;
    if (!now && !seen) {
      if (!watched) {
        watched = true;
        whenNearSight(holder, () => { seen = true; fill(); });
      }
      return;
    }
    making = true;
    loadCodeView().then(({ createCodeView }) => makeInTurn(() => {
      holder.classList.remove('loading');
      code = createCodeView({ ...options, doc: textNow() });
      holder.replaceChildren(code.element);
      onShown(code);
      for (const then of waiting) then();
      waiting = [];
    }), failed);
  }
  details.addEventListener('toggle', () => {
    if (!details.open) return;
    fill();
    if (code) onShown(code);
  });
  return {
    fill,
    failed,
    view: () => code,
    // Calls then once the view stands, at once where it does.
    whenMade(then) {
      if (code) then();
      else waiting.push(then);
    },
  };
}

// Brings the open pane, its marked lines shown, into the window, once its
// view stands: the least scroll that shows it. A frame later, so that the
// console's focus, which moves in the same task, scrolls first. The view may
// stand only much later: a scroll then would pull the page from under a
// learner who has scrolled elsewhere meanwhile, to reach a button (the
// click landing beside it), or from a pane whose marks are gone. So where
// the window has scrolled since, or stillAsked() is false, the pane stays
// where it is.
function scrollIntoSightUnlessMoved(details, lazy, stillAsked) {
  requestAnimationFrame(() => {
    const from = [scrollX, scrollY];
    lazy.whenMade(() => requestAnimationFrame(() => {
      if (!stillAsked() || scrollX !== from[0] || scrollY !== from[1]) return;
      details.scrollIntoView({ block: 'nearest' });
    }));
  });
}

// One file's pane. marks() gives the views' marks as they stand; an
// editable pane tells onEdit() of each change that the learner made, its
// own button among them, which brings back the site's text and, as it
// hides itself, gives the text the focus, where Undo works; it tells
// onTyped() of each change made by the learner's keys, and onBack() when
// its button brought back the site's text.
function createPane(file, { label, open, marks, editable = false, onEdit = () => {}, onTyped = () => {}, onBack = () => {} }) {
  /** @type {string | null} the site's text, once it has come */
  let original = null;
  /** @type {string | null} the text until the view is made */
  let text = null;
  let quiet = false;
  /** @type {{ line: number, kind: string, label: string }[]} */
  let errors = [];
  const { details, actions, holder } = paneElements(file, open, () => {
    if (original === null) return false;
    put(original, false);
    lazy.view()?.focus();
    onBack();
    return true;
  });
  const lazy = paneView({ details, holder, textNow: () => text, onShown: () => showMarks(),
    options: { label, editable, onChange: editable ? edited : null, onTyped: editable ? onTyped : null } });
  const current = () => lazy.view()?.text() ?? text;
  const changed = () => original !== null && current() !== original;

  const showMarks = () => drawMarks({ details, holder, code: lazy.view(), shown: [...marks(), ...errors], errorCount: errors.length });

  // A change clears the errors of the text that was compiled.
  function edited() {
    if (errors.length) {
      errors = [];
      showMarks();
    }
    showName({ details, actions, file, changed: changed() });
    if (!quiet) onEdit();
  }

  // Puts text in the pane; through the view's history where it stands, so
  // that Undo brings back what was there. quietly: not the learner's change.
  function put(newText, quietly) {
    quiet = quietly;
    const code = lazy.view();
    if (code) code.setText(newText);
    else {
      text = newText;
      edited();
    }
    quiet = false;
  }

  const pane = {
    element: details,
    text: current,
    original: () => original,
    changed,
    put,
    showMarks,
    failed: lazy.failed,
    setText(arrived) {
      original = arrived;
      text ??= arrived;
      lazy.fill(marks().length > 0);
    },
    /** @param {{ line: number, kind: string, label: string }[]} marked */
    showErrors(marked) {
      errors = marked;
      if (errors.length) pane.open();
      showMarks();
    },
    // Opens the pane and makes its view at once.
    open() { details.open = true; lazy.fill(true); },
    bringIntoSight() { const asked = errors; scrollIntoSightUnlessMoved(details, lazy, () => errors === asked); },
    fillNow() { lazy.fill(true); },
    cursorLine: () => lazy.view()?.cursorLine() ?? null,
  };
  return pane;
}

// The marks of each view that marks lines, the call view's and the line
// view's: keep() stores a view's; shown() gives the latest leader's while
// it has any, else the other's.
function marksOfViews() {
  /** @type {{ calls: SourceMark[], lines: SourceMark[] }} */
  const kept = { calls: [], lines: [] };
  /** @type {'calls' | 'lines'} */
  let shownBy = 'calls';
  return {
    /** @param {SourceMark[]} newMarks @param {'calls' | 'lines'} by @param {boolean} lead */
    keep(newMarks, by, lead) {
      kept[by] = newMarks;
      if (lead) shownBy = by;
      if (!kept[shownBy].length) shownBy = shownBy === 'calls' ? 'lines' : 'calls';
    },
    shown: () => kept[shownBy],
  };
}

// Where the cursor stands, its file and line, in the pane of part where
// the learner was last, as a function; it gives null before they were in one.
function watchCursor(part, panes) {
  /** @type {string | null} */
  let file = null;
  part.addEventListener('focusin', (event) => {
    const holder = /** @type {HTMLElement} */ (event.target).closest('.source');
    if (holder instanceof HTMLElement && holder.dataset.file) file = holder.dataset.file;
  });
  /** @returns {import('../core/recording.js').SourcePlace | null} */
  return () => {
    const line = file === null ? null : panes.get(file)?.cursorLine();
    return file !== null && line ? { file, line } : null;
  };
}

/**
 * The program's panes as a version: each listed file's text, as far as it
 * has come, and those changed.
 * @param {string[]} listedFiles
 * @param {Map<string, ReturnType<typeof createPane>>} panes
 * @returns {Version}
 */
function versionIn(listedFiles, panes) {
  /** @type {{ [path: string]: string }} */
  const files = {};
  const changed = [];
  for (const file of listedFiles) {
    const pane = panes.get(file);
    const text = pane?.text();
    if (!pane || typeof text !== 'string') continue;
    files[file] = text;
    if (pane.changed()) changed.push(file);
  }
  return { files, changed };
}

// The given files put in their panes, opened, and every other listed file
// back to the site's text.
function fillPanes(listedFiles, panes, given, quietly) {
  for (const file of listedFiles) {
    const pane = panes.get(file);
    const original = pane?.original();
    if (!pane || typeof original !== 'string') continue;
    pane.put(Object.hasOwn(given, file) ? given[file] : original, quietly);
    if (pane.changed()) pane.open();
  }
}

// Adds a pane of file to part. A file of the site is fetched, and may be
// changed; one given its text (the learner's rule) is shown first, in
// place of any pane of that name before it, as it was compiled. Resolves
// once the pane holds its text, or has said why it cannot.
function paneAdder({ part, panes, files, program, marksIn, work, onTyped }) {
  return (file, index, givenText = null) => {
    const pane = createPane(file, {
      label: `Source of ${file} in ${program}`,
      open: index === 0 || givenText !== null,
      marks: () => marksIn(file),
      editable: givenText === null,
      onEdit: () => work.edited(),
      onTyped: () => onTyped(file),
      onBack: () => work.fileBack(),
    });
    const firstPane = givenText === null ? null : part.querySelector('.source-file');
    if (firstPane) firstPane.before(pane.element);
    else part.append(pane.element);
    panes.set(file, pane);
    const text = givenText === null ? files.text(`source/${file}`) : Promise.resolve(givenText);
    return text.then((arrived) => { if (panes.get(file) === pane) pane.setText(arrived); }, pane.failed);
  };
}

// The first pane in the page that holds an error, which may stand screens
// below the button that compiled it; a warning alone names none, as the
// version then runs in the console.
function firstWithAnError(panes, errors) {
  const spokenOf = new Set(errors.filter((each) => each.kind === 'error').map((each) => panes.get(each.file)));
  const [first] = [...panes.values()].filter((pane) => spokenOf.has(pane))
    .sort((one, other) => (one.element.compareDocumentPosition(other.element) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  return first;
}

/**
 * Shows the files that listed resolves to (paths in the site's source/),
 * each of which the learner may change; onRunVersion is handed the
 * program's files as they stand when the learner asks to run them, and
 * onAllBack hears that every file was brought back to the site's.
 * @param {{ files: import('../core/site_files.js').SiteFiles, program: string, listed: Promise<string[]>,
 *   onRunVersion?: (version: Version) => void, onAllBack?: () => void, onTyped?: (path: string) => void,
 *   onChange?: () => void }} parts
 *   onTyped hears of each change that the learner's keys make in a file, by its path; onChange of
 *   every change of the learner's (keys, Undo, a file brought back)
 */
export function createSourcePanes({ files, program, listed, onRunVersion = () => {}, onAllBack = () => {}, onTyped = () => {},
  onChange = () => {} }) {
  const part = element('div', 'source-part');
  part.append(element('h3', null, 'Source, as compiled'));
  /** @type {Map<string, ReturnType<typeof createPane>>} */
  const panes = new Map();
  /** @type {string[]} */
  let listedFiles = [];
  const marksBy = marksOfViews();

  const marksIn = (file) => marksBy.shown().flatMap(({ place, kind, label }) => (place && place.file === file
    ? [{ line: place.line, kind, label }] : []));
  const changedFiles = () => versionIn(listedFiles, panes);
  const work = createVersionWork({
    program,
    changedFiles,
    fill: (given, quietly) => fillPanes(listedFiles, panes, given, quietly),
    onRunVersion: () => onRunVersion(changedFiles()),
    onAllBack,
    // What Clang said, or where a run stopped, was of the files compiled
    // together: a change to any of them (a header that another includes)
    // ends it in every file.
    onChange: () => { for (const pane of panes.values()) pane.showErrors([]); onChange(); },
  });
  part.append(work.element);
  const addPane = paneAdder({ part, panes, files, program, marksIn, work, onTyped });
  work.start(listed.then((sources) => {
    listedFiles = sources;
    return Promise.all(sources.map((file, index) => addPane(file, index))).then(() => sources);
  }));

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
     * Keeps the marks of a view, the call view's ('calls') or the line
     * view's ('lines'), and shows in the open panes those of the view that
     * led last, no other line: a view that follows the other (lead false)
     * keeps its marks unseen till the other's are cleared.
     * @param {SourceMark[]} newMarks
     * @param {'calls' | 'lines'} [by]
     * @param {boolean} [lead]
     */
    mark(newMarks, by = 'calls', lead = true) {
      marksBy.keep(newMarks, by, lead);
      for (const [file, pane] of panes) {
        if (marksIn(file).length) pane.fillNow();
        pane.showMarks();
      }
    },
    /**
     * Marks each error on its line, in its file's pane, opened; [] clears them.
     * @param {VersionError[]} errors
     */
    showErrors(errors) {
      for (const [file, pane] of panes) {
        pane.showErrors(errors.filter((each) => each.file === file)
          .map(({ line, kind, message }) => ({ line, kind, label: message })));
      }
      firstWithAnError(panes, errors)?.bringIntoSight();
    },
    /** Every listed file as it stands, and those changed. */
    changedFiles,
    /**
     * The text of the line at place, as its pane holds it, where its file has come, else null.
     * @param {import('../core/recording.js').SourcePlace} place
     */
    lineOf(place) {
      const text = panes.get(place.file)?.text();
      return text ? text.split('\n')[place.line - 1] ?? null : null;
    },
    /** Where the cursor stands in the pane that the learner was last in; null before they were in one. */
    cursorPlace: watchCursor(part, panes),
    // Opens the files that hold the given places, for a recording just shown.
    open(places) {
      for (const place of places) {
        const pane = place && panes.get(place.file);
        if (pane) pane.open();
      }
    },
  };
}
