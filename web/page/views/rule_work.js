// The learner's rule kept and shared (core/shared_work.js) in the page: the
// work is kept in the browser's local storage as it changes, brought back
// at the next load, or from a link that holds it; "Copy link" makes that
// link. An example chosen over edited work can be undone in the editor.
import { keepWork, keptWork, workLink, workOfLink } from '../core/shared_work.js';
import { createLinkRow, leaveLinkAddress, localStore, showLink } from './work_link.js';

/**
 * Keeps and shares the form's work: restores it now, from the link or what
 * was kept; keeps it as it changes; makes the link when asked.
 * @param {{ program: string, editor: any, examples: any, actions: any, numbersField: any, say: (text: string) => void }} parts
 */
export function createRuleWork({ program, editor, examples, actions, numbersField, say }) {
  const storage = localStore();
  // The link stands in the row of the examples, which leaves the editor
  // and the steps under it room to be seen together.
  const row = createLinkRow('your-rule', 'Link to your rule');
  /** @returns {import('../core/shared_work.js').RuleWork} */
  const current = () => ({ source: editor.text(), example: examples.chosen(), numbers: numbersField.text(),
    sorted: actions.sampleChosen() ? 'sample' : 'own' });
  const restore = (work) => {
    examples.choose(work.example);
    editor.setText(work.source);
    numbersField.setText(work.numbers);
    actions.chooseNumbers(work.sorted);
  };
  let restored = false;
  // A link's rule stays in the address until the learner changes it; from
  // then on a reload brings back the learner's work, not the link's.
  let fromLinkInAddress = false;
  const keep = () => {
    if (!restored) return;
    keepWork(storage, program, current());
    if (fromLinkInAddress) {
      leaveLinkAddress();
      fromLinkInAddress = false;
    }
  };

  // A link's rule, at the load or when the address changes to one; where
  // the page has none, what was kept.
  const fromAddress = (atLoad) => workOfLink(location.hash).then((fromLink) => {
    if (fromLink && 'work' in fromLink) {
      restore(fromLink.work);
      fromLinkInAddress = true;
      say('This rule came from a link: nothing is compiled until you press "Compile and sort".');
    } else {
      const kept = atLoad && keptWork(storage, program);
      if (kept) restore(kept);
      if (fromLink) say(fromLink.problem);
    }
    restored = true;
  });
  fromAddress(true);
  window.addEventListener('hashchange', () => fromAddress(false));
  numbersField.onChange(keep);
  actions.onNumbersChosen(keep);

  row.copy.addEventListener('click', async () => {
    say(await showLink(row, await workLink(current()))
      ? 'The link is copied: it holds your rule and your numbers, and opens them wherever the page is served.'
      : 'The link is below: copy it by hand. It holds your rule and your numbers.');
  });
  /** @type {{ text: string, example: number } | null} the learner's work that an example replaced */
  let replaced = null;
  return {
    element: row.element,
    // The editor's text changed: kept, unless it was put there by the
    // restore. Where it is again the work an example replaced (Undo), the
    // chooser shows the example that work started from, and the offer to
    // undo is gone, as it is after any other change.
    edited() {
      if (replaced) {
        if (editor.text() === replaced.text) examples.choose(replaced.example);
        replaced = null;
        say('');
      }
      keep();
    },
    // An example replaces the learner's work only so that Undo brings it
    // back: work, where given, is what it replaced, and the example that
    // work started from.
    exampleChosen(work) {
      if (work) say('Your rule was replaced by the example: Undo in the editor (Ctrl+Z) brings it back.');
      keep();
      replaced = work;
    },
  };
}
