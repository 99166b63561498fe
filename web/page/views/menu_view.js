// The call view of Action_Table_Menu: the table of functions as the
// compiled program holds it, and for each number read, the slot that the
// call through the table went to. Its recording grows call by call while
// the program runs; the console sends it again after each call. Under it
// stand the program's exercises.
import { callViewPart, element } from './dom.js';
import { callWords, endWords, latestCall, latestCallMarks, latestCallSentence, tableNote } from '../core/menu_words.js';
import { createExercisePart } from './exercise_part.js';

function nodesOf(parts) {
  return parts.map((part) => (typeof part === 'string' ? part : element('code', null, part.code)));
}

function createMenuTable() {
  const table = element('table', 'menu-table');
  table.append(element('caption', null, 'menu_actions, as the compiled program holds it'));
  const head = element('thead');
  const headRow = element('tr');
  for (const name of ['Slot', 'Function', 'Function table index']) {
    const cell = element('th', null, name);
    cell.scope = 'col';
    headRow.append(cell);
  }
  head.append(headRow);
  const body = element('tbody');
  table.append(head, body);
  table.hidden = true;

  return {
    element: table,
    get shown() { return !table.hidden; },
    // Shows the entries, the slot of the latest call lit.
    show(entries, litSlot) {
      body.replaceChildren(...entries.map((entry) => {
        const row = element('tr', 'menu-slot');
        row.dataset.slot = String(entry.slot);
        row.append(element('td', 'slot', String(entry.slot)));
        const name = element('td', 'name');
        name.append(element('code', null, entry.name));
        row.append(name, element('td', 'table-index', String(entry.tableIndex)));
        const lit = litSlot !== undefined && String(entry.slot) === String(litSlot);
        row.classList.toggle('lit', lit);
        if (lit) row.setAttribute('aria-current', 'true');
        return row;
      }));
      table.hidden = false;
    },
    reset() {
      table.hidden = true;
      body.replaceChildren();
    },
  };
}

// Shows the steps in the list: those not yet in it are added after the
// rest, so that the live region reads each once, as it comes.
function showSteps(history, steps, ended) {
  const shown = [...history.children].map((item) => item.textContent);
  if (shown.some((text, index) => text !== steps[index])) history.replaceChildren();
  for (let index = history.children.length; index < steps.length; index++) {
    history.append(element('li', ended && index === steps.length - 1 ? 'menu-end' : null, steps[index]));
  }
}

/**
 * @param {{ program: { name: string }, files: import('../core/site_files.js').SiteFiles,
 *   panes: ReturnType<typeof import('./source_panes.js').createSourcePanes>,
 *   feed: import('./section_feed.js').SectionFeed }} parts
 */
export function createMenuView({ program, files, panes, feed }) {
  const part = callViewPart('The calls through the table', 'call-view menu-view');
  const note = element('p', 'call-view-note', tableNote(null));
  const table = createMenuTable();
  const callText = element('p', 'menu-call');
  // The list is the view's live region: each step is read as it is added.
  const history = element('ol', 'menu-calls');
  history.setAttribute('aria-label', 'Steps so far');
  history.setAttribute('aria-live', 'polite');
  history.setAttribute('aria-relevant', 'additions');
  part.append(note, table.element, callText, history, createExercisePart({ program: program.name, files, feed }).element);

  feed.listen({
    show(recording) {
      if (recording.kind !== 'menu') return;
      const last = latestCall(recording);
      const ended = endWords(recording);
      if (!table.shown) panes.open([(recording.lines || {}).call]);
      table.show(recording.table, last && !ended ? last.slot : undefined);
      const steps = recording.calls.map(callWords);
      if (ended) steps.push(ended);
      showSteps(history, steps, ended);
      callText.replaceChildren(...nodesOf(latestCallSentence(recording)));
      note.textContent = tableNote(recording);
      panes.mark(latestCallMarks(recording));
    },
    reset() {
      table.reset();
      history.replaceChildren();
      callText.textContent = '';
      note.textContent = tableNote(null);
      panes.mark([]);
    },
  });
  return { element: part };
}
