// "Your own numbers": a form that sorts the learner's numbers with the
// program's compiled sort and a rule of its own, and shows the recording
// through the section's feed. Nothing runs on bad input. Once the learner's
// version has compiled, its sort is the one called, in the learner's
// Worker; a line says which.
import { element, labelledBy, uniqueId } from './dom.js';
import { parseOwnNumbers } from '../core/own_numbers.js';
import { plainName } from '../core/program_catalogue.js';
import { sortNumbers } from '../core/program_uses.js';
import { buildSentence } from '../core/current_build.js';
import { compileFailureWords, versionStopSentence } from '../core/version_words.js';
import { compileStoppedSentence } from '../core/compile_steps.js';
import { compileLimit, runLimit, sortWithVersion } from './own_rule_client.js';

// The recording of the numbers sorted by the build in use, or the
// sentence that says why there is none.
/** @returns {Promise<{ recording: import('../core/recording.js').SortRecording } | { error: string }>} */
async function sortedBy(files, { programs, program, values, rule }) {
  if (!files) return { recording: await sortNumbers(programs, program, values, rule) };
  const answer = await sortWithVersion({ program, files, values, rule });
  if (answer.recording) return { recording: answer.recording };
  if (answer.stop) return { error: versionStopSentence(answer.stop) };
  if (answer.version) return { error: compileFailureWords(answer.version) };
  if (answer.stopped === 'compile') return { error: compileStoppedSentence(answer.step, compileLimit) };
  if (answer.stopped === 'time') return { error: `Your version's sort took more than ${runLimit / 1000} s, so the page stopped it.` };
  return { error: answer.failure || 'Your version\'s sort was stopped.' };
}

// The line that says which build sorts.
function buildLine(className, build) {
  const line = element('p', className, buildSentence(null, false));
  build.listen((files, lastFailed) => { line.textContent = buildSentence(files, lastFailed); });
  return line;
}

// The chooser of the program's rules.
function ruleChooser(program) {
  const ruleLabel = element('label', 'own-rule-label', 'Rule ');
  const rule = element('select', 'own-rule');
  for (const name of program.rules.map(plainName)) rule.append(new Option(name, name));
  ruleLabel.append(rule);
  return { ruleLabel, rule };
}

/**
 * @param {{ program: import('../core/program_catalogue.js').SortProgram & { name: string },
 *   programs: import('../core/program_uses.js').Programs,
 *   feed: import('./section_feed.js').SectionFeed,
 *   build: ReturnType<typeof import('../core/current_build.js').createCurrentBuild> }} parts
 */
export function createOwnNumbersForm({ program, programs, feed, build }) {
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
  const { ruleLabel, rule } = ruleChooser(program);
  const submit = element('button', 'own-sort', 'Sort them');
  submit.type = 'submit';
  const error = element('p', 'own-error');
  error.id = errorId;
  error.setAttribute('role', 'alert');
  const fields = element('div', 'own-fields');
  fields.append(field, ruleLabel, submit);
  form.append(heading, label, fields, buildLine('own-build', build), error);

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
      const sorted = await sortedBy(build.files(), { programs, program: program.name, values: parsed.values, rule: rule.value });
      if ('error' in sorted) showError(sorted.error);
      else feed.show(sorted.recording, 'own numbers');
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
