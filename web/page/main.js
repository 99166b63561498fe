// The page: for each program's section, its console, its sources and the
// view of the calls that its compiled code makes. Read this first; each
// import is one part of the page.
import * as siteFiles from './site_files.js';
import { setUpConsole } from './console.js';
import { createSourcePanes } from './source_panes.js';
import { createSortView } from './sort_view.js';
import { createMenuView } from './menu_view.js';
import { freshInstance, watchedLines } from './programs.js';
import { recordSortIn } from './call_recorder.js';

// Resolves to the recording of Chosen_Order's compiled sort of values (2 to
// 20 signed 32-bit integers) under the named rule, in a fresh instance.
async function recordOwnSort(values, rule) {
  const [made, lines] = await Promise.all([freshInstance('Chosen_Order'), watchedLines()]);
  return recordSortIn(made, lines && lines.Chosen_Order, values, rule);
}

// Without the list the programs still run; only their sources are missing.
const sources = siteFiles.json('sources.json').catch(() => ({}));

for (const section of document.querySelectorAll('.program')) {
  const name = section.dataset.program;
  const consoleView = setUpConsole(section);
  const panes = createSourcePanes(consoleView.sourcePart, name, sources.then((all) => all[name] || []));
  if (name === 'Action_Table_Menu') {
    createMenuView(section, consoleView.consolePart, panes);
  } else if (name === 'Fixed_Order' || name === 'Chosen_Order') {
    createSortView(section, consoleView.consolePart, panes, recordOwnSort);
  }
}
