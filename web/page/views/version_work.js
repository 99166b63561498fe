// The learner's version of a program's files, kept and shared
// (core/shared_work.js) beside its panes: the changed files are kept in the
// browser's storage as they change, brought back at the next load, or from
// a link that holds them; "Copy link" makes that link; "Run your version"
// hands them on; one button brings every file back to the site's text.
import { button, element } from './dom.js';
import { keepVersion, keptVersion, versionLink, versionOfLink } from '../core/shared_work.js';
import { createLinkRow, leaveLinkAddress, localStore, showLink } from './work_link.js';

// Every program whose panes stand on the page, in their order: a link that
// names none of them, or cannot be read, is said by the first one's.
const programsShown = [];

// The buttons of the version and the line that says what came of them.
function createVersionActions() {
  const run = button('source-run-version', 'Run your version');
  const row = createLinkRow('source-version', 'Link to your version');
  const backAll = button('source-back-all', 'All files back to the original');
  const fields = element('div', 'source-actions');
  fields.append(run, row.element, backAll);
  const message = element('p', 'source-message');
  message.setAttribute('role', 'status');
  const part = element('div', 'source-version');
  part.append(fields, message);
  return {
    element: part,
    run,
    row,
    backAll,
    say(text) { message.textContent = text; },
    // Nothing to run, share or bring back until a file is changed: an
    // unchanged version is the program that the console's Run runs.
    update(anyChanged) {
      run.disabled = !anyChanged;
      row.copy.disabled = !anyChanged;
      backAll.hidden = !anyChanged;
    },
  };
}

// Only the changed files are kept and shared: the others are the site's.
function changedOnly({ files, changed }) {
  return Object.fromEntries(changed.map((path) => [path, files[path]]));
}

// What a link says to this program's panes: the files to fill them with,
// a sentence where it cannot be read, or neither (no link, or another
// program's).
function readVersionLink(read, program, listed) {
  if (!read) return {};
  const first = programsShown[0] === program;
  if ('problem' in read) return first ? { problem: read.problem } : {};
  const { version } = read;
  if (version.program !== program) {
    return first && !programsShown.includes(version.program)
      ? { problem: `The version in this link is of ${version.program}, which this page does not show: nothing was changed.` } : {};
  }
  const unknown = Object.keys(version.files).find((path) => !listed.includes(path));
  if (unknown) return { problem: `The version in this link holds ${unknown}, which ${program} is not built from: nothing was changed.` };
  return { files: version.files };
}

// "All files back to the original" brings them back by bringBack.
function offerAllBack(actions, bringBack) {
  actions.backAll.addEventListener('click', () => {
    bringBack();
    actions.say('Every file is back to the original: Undo in a file\'s pane (Ctrl+Z) brings its change back.');
  });
}

// "Copy link" makes the link of the version as version() gives it.
function offerLink(actions, version) {
  actions.row.copy.addEventListener('click', async () => {
    actions.say(await showLink(actions.row, await versionLink(version()))
      ? 'The link is copied: it holds the files you changed, and opens them wherever the page is served.'
      : 'The link is below: copy it by hand. It holds the files you changed.');
  });
}

/**
 * Keeps and shares the program's version: restores it once the panes hold
 * the site's files, from the link or what was kept; keeps it as it changes.
 * @param {{ program: string, changedFiles: () => import('./source_panes.js').Version,
 *   fill: (files: { [path: string]: string }, quietly: boolean) => void, onRunVersion: () => void,
 *   onAllBack: () => void, onChange: () => void }} parts
 *   fill puts the given files in their panes, every other file back to the site's; onAllBack hears
 *   that the learner brought every file back; onChange hears of each change the learner made
 */
export function createVersionWork({ program, changedFiles, fill, onRunVersion, onAllBack, onChange }) {
  programsShown.push(program);
  const storage = localStore();
  const actions = createVersionActions();
  /** @type {string[]} */
  let listed = [];
  let restored = false;
  // A link's version stays in the address until the learner changes it.
  let fromLinkInAddress = false;

  // Ready once every listed file has come: a version is all of them.
  const update = () => {
    const { files, changed } = changedFiles();
    actions.update(restored && changed.length > 0 && listed.every((path) => Object.hasOwn(files, path)));
  };
  // A change of the learner's ends what the line said of the files before
  // it (a file brought back, Undo's offer, a link copied).
  const edited = () => {
    update();
    if (!restored) return;
    actions.say('');
    onChange();
    keepVersion(storage, program, changedOnly(changedFiles()));
    if (fromLinkInAddress) {
      leaveLinkAddress();
      fromLinkInAddress = false;
    }
  };

  const fromAddress = (atLoad) => versionOfLink(location.hash).then((read) => {
    const linked = readVersionLink(read, program, listed);
    if (linked.files) {
      fill(linked.files, true);
      fromLinkInAddress = true;
      actions.say('This version came from a link: nothing runs until you press "Run your version".');
      actions.element.scrollIntoView({ block: 'start' });
    } else {
      const kept = atLoad && keptVersion(storage, program);
      if (kept) fill(kept, true);
      if (linked.problem) actions.say(linked.problem);
    }
    restored = true;
    update();
  });

  actions.run.addEventListener('click', onRunVersion);
  offerAllBack(actions, () => { fill({}, false); onAllBack(); });
  offerLink(actions, () => ({ program, files: changedOnly(changedFiles()) }));
  actions.update(false);
  return {
    element: actions.element,
    edited,
    say: actions.say,
    /**
     * A file was brought back by its own button, which says so beside it:
     * where no other is changed, the page runs the original again.
     */
    fileBack() {
      if (!changedFiles().changed.length) onAllBack();
    },
    /**
     * Restores the version once the panes hold the files that sources lists.
     * @param {Promise<string[]>} sources
     */
    start(sources) {
      sources.then((paths) => {
        listed = paths;
        window.addEventListener('hashchange', () => fromAddress(false));
        return fromAddress(true);
      });
    },
  };
}
