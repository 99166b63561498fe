// The call view under the console of a program whose sort is handed its
// rule: the player of each recording the section's feed shows, the form for
// the learner's own numbers and the one for the learner's own rule, whose
// file is shown in a pane of its own beside the sort that calls it, and the
// program's exercises. Every
// value, count and line shown comes from a recording of the compiled code:
// the view never sorts anything itself.
import { callViewPart, element } from './dom.js';
import { createSortPlayer } from './sort_player.js';
import { createOwnNumbersForm } from './own_numbers_form.js';
import { createOwnRuleForm } from './own_rule_form.js';
import { createExercisePart } from './exercise_part.js';
import { learnerFile } from '../core/learner_rule_words.js';

// After a sort that the learner asked for, what they worked in (the editor,
// the numbers' field) and the steps under it are brought into sight
// together where they fit, else the steps alone; the focus goes to the
// steps, as a screen reader's user expects.
// The page moves at once, so that nothing the learner reaches for moves
// under the pointer.
function bringIntoSight(anchor, steps) {
  const top = anchor.getBoundingClientRect().top;
  const stepsBox = steps.getBoundingClientRect();
  const from = stepsBox.bottom - top <= innerHeight ? top : stepsBox.top;
  steps.focus({ preventScroll: true });
  if (from < 0 || stepsBox.bottom > innerHeight) scrollBy({ top: from, behavior: 'instant' });
}

/**
 * @param {{ program: import('../core/program_catalogue.js').SortProgram & { name: string },
 *   programs: import('../core/program_uses.js').Programs,
 *   files: import('../core/site_files.js').SiteFiles,
 *   feed: import('./section_feed.js').SectionFeed,
 *   panes: ReturnType<typeof import('./source_panes.js').createSourcePanes>,
 *   build: ReturnType<typeof import('../core/current_build.js').createCurrentBuild>,
 *   link: ReturnType<typeof import('../core/step_link.js').createStepLink> }} parts
 *   build: which build the forms sort with; link: which moves the line view with the player
 */
export function createSortView({ program, programs, files, feed, panes, build, link }) {
  const part = callViewPart('The calls the compiled sort makes');
  const note = element('p', 'call-view-note',
    'Run the program to watch, step by step, each call that exchange_sort makes through the function pointer it was handed.');
  const player = createSortPlayer(program.name, panes, link);
  const numbers = createOwnNumbersForm({ program, programs, feed, build });
  const rule = createOwnRuleForm({ program: program.name, files, feed, ownNumbers: numbers.numbers, numbersField: numbers.field, build });
  const exercises = createExercisePart({ program: program.name, files, feed });
  part.append(note, player.element, numbers.element, rule.element, exercises.element);

  feed.listen({
    show(recording, origin, step) {
      if (recording.kind !== 'sort') return;
      note.hidden = true;
      if (recording.source !== undefined) panes.showFile(learnerFile, recording.source);
      // The steps stand under what made them: the console, or the form.
      if (origin === 'run') {
        note.after(player.element);
        player.show(recording, origin);
        return;
      }
      const form = { exercise: exercises }[origin] ?? (recording.source !== undefined ? rule : numbers);
      form.element.after(player.element);
      player.show(recording, origin, step);
      bringIntoSight(form.anchor, player.element);
    },
    reset() {
      note.hidden = false;
      player.reset();
    },
  });
  return { element: part };
}
