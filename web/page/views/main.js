// The page: for each program's section, its console, its sources and the
// view of the calls that its compiled code makes, as the program catalogue
// says it is. Read this first; each import is one part of the page.
import { createSiteFiles } from '../core/site_files.js';
import { createPrograms } from '../core/programs.js';
import { catalogued } from '../core/program_catalogue.js';
import { element } from './dom.js';
import { createSectionFeed } from './section_feed.js';
import { createConsole } from './console.js';
import { createSourcePanes } from './source_panes.js';
import { createFixedView } from './fixed_view.js';
import { createSortView } from './sort_view.js';
import { createMenuView } from './menu_view.js';
import { createLineView } from './line_view.js';
import { prepareCompiler } from './own_rule_client.js';
import { createCurrentBuild } from '../core/current_build.js';
import { createStepLink } from '../core/step_link.js';

// The single file carries every file of the site in the page itself.
const files = createSiteFiles(() => {
  const carried = document.getElementById('site-files');
  return carried ? JSON.parse(carried.textContent) : null;
});
const programs = createPrograms(files);
// Without the list the programs still run; only their sources are missing.
const sources = files.json('sources.json').catch(() => ({}));
/** @type {{ [view: string]: (parts: any) => { element: HTMLElement } }} */
const callViews = { fixed: createFixedView, sort: createSortView, menu: createMenuView };

// One program's section: its console, its call view, its line view and its sources.
/** @param {Element} section */
function buildSection(section) {
  const name = String(/** @type {HTMLElement} */ (section).dataset.program);
  // A program that the catalogue does not know runs in its console alone.
  const program = catalogued(name);
  const feed = createSectionFeed(/** @type {HTMLElement} */ (section));
  // Which build every use of the program runs: the site's, or the learner's version.
  const build = createCurrentBuild();
  // Steps recorded of one build are not left standing once another is in use.
  let builtFiles = build.files();
  build.listen((inUse) => {
    if (inUse === builtFiles) return;
    builtFiles = inUse;
    feed.reset();
  });
  /** @type {ReturnType<typeof createLineView> | null} */
  let lines = null;
  // The call view and the line view of the console's run move together.
  const link = createStepLink();
  const programConsole = createConsole({ program: name, programs, feed, build, lines: { runStarted: (run) => lines?.runStarted(run) } });
  const panes = createSourcePanes({ files, program: name, listed: sources.then((all) => all[name] || []),
    onRunVersion: (version) => programConsole.runVersion(version, (marks) => panes.showErrors(marks)),
    // The single file carries no compiler: its keys fetch nothing.
    onTyped: files.allInPage() ? () => {} : prepareCompiler,
    // A change ends the lines shown of the files before it.
    onChange: () => lines?.filesChanged(),
    onAllBack: () => build.useOriginal() });
  if (program) programConsole.element.append(callViews[program.view]({ program, programs, files, feed, panes, build, link }).element);
  // The single file carries neither the compiler nor the builds that record lines.
  if (!files.allInPage()) {
    lines = createLineView({ program: name, panes, link });
    programConsole.element.append(lines.element);
  }
  const body = element('div', 'program-body');
  body.append(programConsole.element, panes.element);
  section.append(body);
}

// The page's words are painted first, and each section is then built in a
// task of its own: built all at once, before the first paint, the three
// held a slow phone's page for one long task, and its first paint with it.
// A hidden page paints no frame: a tenth of a second stands in for one.
const firstPaint = new Promise((painted) => {
  requestAnimationFrame(() => setTimeout(painted, 0));
  setTimeout(painted, 100);
});
const nextTask = () => new Promise((resolve) => { setTimeout(resolve, 0); });
firstPaint.then(async () => {
  for (const section of document.querySelectorAll('.program')) {
    buildSection(section);
    await nextTask();
  }
});
