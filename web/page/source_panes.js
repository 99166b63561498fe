// The sources of one program beside its console: each file it was built
// from in a pane of its own, the main file open, each a read-only code view
// in which the call views mark lines. Marks may come before the files have
// arrived: each pane shows the latest as it is filled.
import { element } from './dom.js';
import * as siteFiles from './site_files.js';

// CodeMirror is most of the page's code, and only the panes need it: it is
// loaded once the page stands, so that the page is drawn without waiting.
let codeView = null;
function loadCodeView() {
  codeView ??= import('./code_view.js');
  return codeView;
}

// A code view takes a while to make on a slow phone: one is made a task,
// so that the page answers the keys in between, and only for an open pane
// that comes near sight.
const nearSight = new Map();
let sightWatcher = null;
function whenNearSight(holder, then) {
  sightWatcher ??= new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting || !nearSight.has(entry.target)) continue;
      sightWatcher.unobserve(entry.target);
      const seen = nearSight.get(entry.target);
      nearSight.delete(entry.target);
      seen();
    }
  }, { rootMargin: '0px 0px 64px 0px' });
  nearSight.set(holder, then);
  sightWatcher.observe(holder);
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

// Shows in part the files that listed resolves to (an array of paths).
export function createSourcePanes(part, program, listed) {
  const panes = new Map();
  let marks = [];

  function marksIn(file) {
    return marks.filter((each) => each.place && each.place.file === file)
      .map((each) => ({ line: each.place.line, kind: each.kind, label: each.label }));
  }

  function showMarks(file, pane) {
    const shown = marksIn(file);
    pane.holder.classList.toggle('has-marks', shown.length > 0);
    if (!pane.code) return;
    pane.code.setMarks(shown);
    if (pane.details.open) pane.code.reveal(shown.map((each) => each.line));
  }

  // Makes the pane's code view once it is open and its text has come: at
  // once when now (a view marks it, or opened it), else when it comes near
  // sight, so that what the page first shows waits for none of it.
  function fill(file, pane, now = false) {
    if (pane.code || pane.making || !pane.details.open || pane.text === null) return;
    if (!now && !pane.seen) {
      if (!pane.watched) {
        pane.watched = true;
        whenNearSight(pane.holder, () => {
          pane.seen = true;
          fill(file, pane);
        });
      }
      return;
    }
    pane.making = true;
    loadCodeView().then(({ createCodeView }) => makeInTurn(() => {
      pane.holder.textContent = '';
      pane.holder.classList.remove('loading');
      pane.code = createCodeView({ parent: pane.holder, doc: pane.text, label: `Source of ${file} in ${program}` });
      showMarks(file, pane);
    }), (error) => failed(pane, error));
  }

  function failed(pane, error) {
    pane.holder.classList.remove('loading');
    pane.holder.textContent = error.message;
  }

  // A file of the site is fetched; one given its text (the learner's) is
  // shown first, in place of any pane of that name before it.
  function addPane(file, index, givenText = null) {
    const details = element('details', 'source-file');
    details.open = index === 0 || givenText !== null;
    details.append(element('summary', null, file));
    const holder = element('div', 'source loading', 'Loading…');
    holder.dataset.file = file;
    details.append(holder);
    const firstPane = givenText === null ? null : part.querySelector('.source-file');
    if (firstPane) firstPane.before(details);
    else part.append(details);
    const pane = { details, holder, text: null, code: null, making: false, watched: false, seen: false };
    panes.set(file, pane);
    // A pane opened later is filled then, and shows its marks as it opens.
    details.addEventListener('toggle', () => {
      if (!details.open) return;
      fill(file, pane);
      if (pane.code) pane.code.reveal(marksIn(file).map((each) => each.line));
    });
    const text = givenText === null ? siteFiles.text(`source/${file}`) : Promise.resolve(givenText);
    text.then((arrived) => {
      if (panes.get(file) !== pane) return;
      pane.text = arrived;
      fill(file, pane, marksIn(file).length > 0);
    }, (error) => failed(pane, error));
  }

  Promise.resolve(listed).then((files) => files.forEach((file, index) => addPane(file, index)));

  return {
    // Shows text as the file named file, first and open.
    showFile(file, text) {
      const shown = panes.get(file);
      if (shown && shown.text === text) return;
      if (shown) shown.details.remove();
      addPane(file, 0, text);
    },
    // Marks the given places ({ place: { file, line }, kind, label }) and no
    // other line, and shows them in the open panes.
    mark(newMarks) {
      marks = newMarks;
      for (const [file, pane] of panes) {
        if (marksIn(file).length) fill(file, pane, true);
        showMarks(file, pane);
      }
    },
    // Opens the files that hold the given places, for a recording just shown.
    open(places) {
      for (const place of places) {
        const pane = place && panes.get(place.file);
        if (!pane) continue;
        pane.details.open = true;
        fill(place.file, pane, true);
      }
    },
  };
}
