// The call view under the console of a sorting program: for Chosen_Order,
// the player of the run's recording and the form for the learner's own
// numbers; for Fixed_Order, what can be seen of a sort that calls nothing.
// Every value, count and line shown comes from a recording of the compiled
// code: the view never sorts anything itself.
import { element, labelledBy } from './dom.js';
import { createSortPlayer } from './sort_player.js';
import { createOwnNumbersForm } from './own_numbers_form.js';
import { createFixedView } from './fixed_view.js';
import { createOwnRuleForm } from './own_rule_form.js';
import { parseOwnNumbers } from './own_numbers.js';
import { sourceFile } from './rule_compiler.js';

// recordSort(values, rule) resolves to the recording of the compiled sort
// of the learner's numbers; the section is sent 'own-recording' with it.
export function createSortView(section, consolePart, panes, recordSort) {
  const view = element('section', 'call-view');
  const heading = element('h3', null, 'The calls the compiled sort makes');
  labelledBy(view, heading, 'call-view-title');
  view.append(heading);

  let shown;
  if (section.dataset.program === 'Fixed_Order') {
    heading.textContent = 'What can be watched of the compiled sort';
    shown = createFixedView(view, panes);
  } else {
    const note = element('p', 'call-view-note',
      'Run the program to watch, step by step, each call that exchange_sort makes through the function pointer it was handed.');
    const player = createSortPlayer(section.dataset.program, panes);
    const showOwn = (recording) => {
      note.hidden = true;
      player.show(recording, true);
      section.dispatchEvent(new CustomEvent('own-recording', { detail: recording }));
    };
    const form = createOwnNumbersForm(recordSort, showOwn);
    // The learner's rule is shown in a pane of its own, beside the sort
    // that calls it.
    const ruleForm = createOwnRuleForm(() => parseOwnNumbers(form.querySelector('.own-values').value), (recording) => {
      panes.showFile(sourceFile, recording.source);
      showOwn(recording);
    });
    view.append(note, player.element, form, ruleForm);
    shown = {
      show(recording) { note.hidden = true; player.show(recording, false); },
      reset() { note.hidden = false; player.reset(); },
    };
  }
  consolePart.append(view);

  section.addEventListener('recording', (event) => {
    const recording = event.detail;
    if (recording && (recording.kind === 'sort' || recording.kind === 'fixed')) shown.show(recording);
  });
  section.addEventListener('recording-reset', () => shown.reset());
}
