// The call view of Action_Table_Menu: the table of three functions as the
// compiled program holds it, and for each number read, the slot that the
// call through the table went to. Its recording grows call by call while the
// program runs; console.js sends it again after each call.
'use strict';

(() => {
  const { element, markSource, openFiles, whenConsoleBuilt, labelledBy } = window.callView;

  function createMenuView(section, consolePart) {
    const view = element('section', 'call-view menu-view');
    const heading = element('h3', null, 'The calls through the table');
    labelledBy(view, heading, 'call-view-title');
    const note = element('p', 'call-view-note',
      'menu_actions holds three function pointers. The number read is the slot; '
      + 'the loop calls whatever function it finds there.');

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

    const callText = element('p', 'menu-call');
    const history = element('ol', 'menu-calls');
    history.setAttribute('aria-label', 'Calls so far');
    const words = element('p', 'menu-words');
    words.setAttribute('aria-live', 'polite');
    view.append(heading, note, table, callText, history, words);
    consolePart.append(view);

    // slot is null where the recorder could not find menu_actions in memory.
    function callWords(call) {
      if (call.slot === null) return `Read ${call.read}: the call through the table went to ${call.name}`;
      return `Read ${call.read}: menu_actions[${call.slot}](${call.read}) calls ${call.name}`;
    }

    function showTable(entries) {
      body.replaceChildren(...entries.map((entry) => {
        const row = element('tr', 'menu-slot');
        row.dataset.slot = String(entry.slot);
        row.append(element('td', 'slot', String(entry.slot)));
        const name = element('td', 'name');
        name.append(element('code', null, entry.name));
        row.append(name, element('td', 'table-index', String(entry.tableIndex)));
        return row;
      }));
      table.hidden = false;
    }

    function show(recording) {
      const wasShown = !table.hidden;
      showTable(recording.table);
      const lines = recording.lines || { actions: {} };
      if (!wasShown) openFiles(section, [lines.call]);
      const last = recording.calls[recording.calls.length - 1];
      for (const row of body.children) {
        const lit = Boolean(last) && row.dataset.slot === String(last.slot);
        row.classList.toggle('lit', lit);
        if (lit) row.setAttribute('aria-current', 'true'); else row.removeAttribute('aria-current');
      }
      history.replaceChildren(...recording.calls.map((call) => element('li', null, callWords(call))));
      if (!last) {
        callText.textContent = 'No call through the table yet.';
        words.textContent = '';
        markSource(section, []);
        return;
      }
      callText.replaceChildren(`Read ${last.read}, so the loop calls `,
        element('code', null, `menu_actions[${last.slot}](${last.read})`), ', which is ',
        element('code', null, last.name), '.');
      words.textContent = callWords(last);
      markSource(section, [
        { place: lines.call, kind: 'call', label: `calls slot ${last.slot}` },
        { place: lines.actions && lines.actions[last.name], kind: 'rule', label: `${last.name} ran` },
      ]);
    }

    function reset() {
      table.hidden = true;
      body.replaceChildren();
      history.replaceChildren();
      callText.textContent = '';
      words.textContent = '';
      markSource(section, []);
    }

    section.addEventListener('recording', (event) => {
      if (event.detail && event.detail.kind === 'menu') show(event.detail);
    });
    section.addEventListener('recording-reset', reset);
  }

  document.addEventListener('DOMContentLoaded', () => {
    const section = document.querySelector('.program[data-program="Action_Table_Menu"]');
    if (section) whenConsoleBuilt(section, (part) => createMenuView(section, part));
  });
})();
