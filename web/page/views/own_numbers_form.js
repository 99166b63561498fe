// "Your own numbers": a form that sorts the learner's numbers with the
// program's compiled sort and a rule of its own, and shows the recording
// through the section's feed. Nothing runs on bad input.
import { element, labelledBy, uniqueId } from './dom.js';
import { parseOwnNumbers } from '../core/own_numbers.js';
import { plainName } from '../core/program_catalogue.js';
import { sortNumbers } from '../core/program_uses.js';

/**
 * @param {{ program: import('../core/program_catalogue.js').SortProgram & { name: string },
 *   programs: import('../core/program_uses.js').Programs,
 *   feed: import('./section_feed.js').SectionFeed }} parts
 */
export function createOwnNumbersForm({ program, programs, feed }) {
  const form = element('form', 'own-numbers');
  form.noValidate = true;
  const heading = element('h4', 'own-title', 'Your own numbers');
  labelledBy(form, heading, 'own-title');
  const fieldId = uniqueId('own-values');
  const errorId = uniqueId('own-error');
  const label = element('label', null, '2 to 20 integers, separated by spaces or commas');
  label.htmlFor = fieldId;
  const field = element('input', 'own-values');
  field.id = fieldId;
  field.type = 'text';
  field.autocomplete = 'off';
  field.spellcheck = false;
  field.value = '5 -3 12 0 -3 7';
  field.setAttribute('aria-describedby', errorId);
  const ruleLabel = element('label', 'own-rule-label', 'Rule ');
  const rule = element('select', 'own-rule');
  for (const name of program.rules.map(plainName)) rule.append(new Option(name, name));
  ruleLabel.append(rule);
  const submit = element('button', 'own-sort', 'Sort them');
  submit.type = 'submit';
  const error = element('p', 'own-error');
  error.id = errorId;
  error.setAttribute('role', 'alert');
  const fields = element('div', 'own-fields');
  fields.append(field, ruleLabel, submit);
  form.append(heading, label, fields, error);

  function showError(message) {
    error.textContent = message;
    field.setAttribute('aria-invalid', message ? 'true' : 'false');
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const parsed = parseOwnNumbers(field.value);
    if (parsed.error !== undefined) {
      showError(parsed.error);
      return;
    }
    showError('');
    submit.disabled = true;
    try {
      feed.show(await sortNumbers(programs, program.name, parsed.values, rule.value), 'own numbers');
    } catch (failure) {
      showError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      submit.disabled = false;
    }
  });
  return {
    element: form,
    // What the learner works in, which the steps are brought into sight with.
    anchor: fields,
    // The numbers in the field, as parseOwnNumbers reads them.
    numbers: () => parseOwnNumbers(field.value),
    // The field as typed, for the learner's work that is kept and shared.
    field: {
      text: () => field.value,
      setText(text) { field.value = text; },
      onChange(listener) { field.addEventListener('input', listener); },
    },
  };
}
