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

  function addPane(file, index) {
    const details = element('details', 'source-file');
    details.open = index === 0;
    details.append(element('summary', null, file));
    const holder = element('div', 'source loading', 'Loading…');
    holder.dataset.file = file;
    details.append(holder);
    part.append(details);
    const pane = { details, holder, code: null };
    panes.set(file, pane);
    Promise.all([siteFiles.text(`source/${file}`), loadCodeView()])
      .then(([text, { createCodeView }]) => {
        holder.textContent = '';
        holder.classList.remove('loading');
        pane.code = createCodeView({ parent: holder, doc: text, label: `Source of ${file} in ${program}` });
        showMarks(file, pane);
        // A pane opened later shows its marks as it opens.
        details.addEventListener('toggle', () => {
          if (details.open) pane.code.reveal(marksIn(file).map((each) => each.line));
        });
      })
      .catch((error) => {
        holder.classList.remove('loading');
        holder.textContent = error.message;
      });
  }

  Promise.resolve(listed).then((files) => files.forEach(addPane));

  return {
    // Marks the given places ({ place: { file, line }, kind, label }) and no
    // other line, and shows them in the open panes.
    mark(newMarks) {
      marks = newMarks;
      for (const [file, pane] of panes) showMarks(file, pane);
    },
    // Opens the files that hold the given places, for a recording just shown.
    open(places) {
      for (const place of places) {
        const pane = place && panes.get(place.file);
        if (pane) pane.details.open = true;
      }
    },
  };
}
