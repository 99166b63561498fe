// "Your own rule": an editor for a comparison that the learner writes in
// C++, compiled by Clang in the learner's Worker and handed to
// Chosen_Order's compiled exchange_sort, whose calls of it are recorded as
// for the built-in rules and handed to onRecording. The compiler is fetched
// only at the first "Compile and sort".
import { element, labelledBy, uniqueId } from './dom.js';
import * as siteFiles from './site_files.js';
import { ruleExamples } from './own_rule_examples.js';
import { sampleDataIn } from './own_numbers.js';
import { compileAndSort } from './own_rule_client.js';
import { stopSentence } from './learner_rule.js';

const megabytes = (bytes) => (bytes / 1e6).toFixed(1);

// ownNumbers() gives the numbers of "Your own numbers" as parsed there.
export function createOwnRuleForm(ownNumbers, onRecording) {
  const part = element('section', 'your-rule');
  const heading = element('h4', 'your-rule-title', 'Your own rule');
  labelledBy(part, heading, 'your-rule-title');
  part.append(heading);
  if (siteFiles.allInPage()) {
    part.append(element('p', 'your-rule-note',
      'Writing your own rule needs the site, served: Clang, which compiles it in the page, is too large to travel in this one file.'));
    return part;
  }
  part.append(element('p', 'your-rule-note',
    'Write a function that tells whether two neighbours must trade places. Clang compiles it here, in your browser; '
    + 'exchange_sort was compiled before your rule existed, and calls it only through the pointer it is handed.'));

  const exampleId = uniqueId('your-rule-example');
  const exampleLabel = element('label', null, 'Start from ');
  exampleLabel.htmlFor = exampleId;
  const examples = element('select', 'your-rule-example');
  examples.id = exampleId;
  ruleExamples.forEach((example, index) => examples.append(new Option(example.title, String(index))));
  const startRow = element('div', 'your-rule-fields');
  startRow.append(exampleLabel, examples);

  const editorHolder = element('div', 'source your-rule-editor loading', 'Loading the editor…');
  let editor = null;
  let typedBeforeEditor = ruleExamples[0].source;
  const sourceText = () => (editor ? editor.text() : typedBeforeEditor);

  const chosenLabel = element('label', 'your-rule-chosen-label', 'Function handed on ');
  const chosen = element('select', 'your-rule-chosen');
  chosenLabel.append(chosen);
  chosenLabel.hidden = true;
  const numbersLabel = element('label', 'your-rule-numbers-label', 'Numbers ');
  const numbers = element('select', 'your-rule-numbers');
  numbers.append(new Option('your own numbers, above', 'own'), new Option('the program\'s ten', 'sample'));
  numbersLabel.append(numbers);
  const submit = element('button', 'your-rule-compile', 'Compile and sort');
  submit.type = 'button';
  const actions = element('div', 'your-rule-fields');
  actions.append(chosenLabel, numbersLabel, submit);

  const progressId = uniqueId('your-rule-progress');
  const progressLine = element('div', 'your-rule-progress');
  progressLine.hidden = true;
  const progressText = element('label', null, '');
  progressText.htmlFor = progressId;
  const progress = element('progress', null);
  progress.id = progressId;
  progressLine.append(progressText, progress);
  const message = element('p', 'your-rule-message');
  message.setAttribute('role', 'alert');
  const diagnostics = element('pre', 'your-rule-diagnostics');
  diagnostics.hidden = true;
  // A region of its own, which the keys can reach to scroll Clang's long lines.
  diagnostics.setAttribute('role', 'region');
  diagnostics.setAttribute('aria-label', 'What Clang said');
  diagnostics.tabIndex = 0;
  part.append(startRow, editorHolder, actions, progressLine, message, diagnostics);

  function makeEditor() {
    import('./code_view.js').then(({ createCodeView }) => {
      editorHolder.textContent = '';
      editorHolder.classList.remove('loading');
      editor = createCodeView({
        parent: editorHolder,
        doc: typedBeforeEditor,
        label: 'Your rule, in C++',
        editable: true,
        onChange: () => editor && editor.setMarks([]),
      });
    }, (error) => { editorHolder.textContent = error.message; });
  }
  // The editor waits until it comes near sight, so that the page's first
  // drawing does not wait for CodeMirror.
  const nearSight = new IntersectionObserver((entries) => {
    if (!entries.some((entry) => entry.isIntersecting)) return;
    nearSight.disconnect();
    makeEditor();
  }, { rootMargin: '0px 0px 64px 0px' });
  nearSight.observe(editorHolder);

  examples.addEventListener('change', () => {
    const source = ruleExamples[Number(examples.value)].source;
    if (editor) editor.setText(source);
    else typedBeforeEditor = source;
    chosenLabel.hidden = true;
    chosen.textContent = '';
  });

  function showProgress({ stage, done, total }) {
    progressLine.hidden = false;
    if (stage === 'fetch') {
      progressText.textContent = `Fetching the compiler: ${megabytes(done)} of ${megabytes(total)} MB `;
      progress.max = total;
      progress.value = done;
    } else {
      progressText.textContent = 'Compiling the compiler, then your rule… ';
      progress.removeAttribute('value');
    }
  }

  function showChoices(functions, handedOn) {
    chosen.textContent = '';
    for (const each of functions) chosen.append(new Option(each.name, each.name));
    chosen.value = handedOn;
    chosenLabel.hidden = functions.length < 2;
  }

  async function compileAndShow() {
    let values;
    if (numbers.value === 'own') {
      const parsed = ownNumbers();
      if (parsed.error) {
        message.textContent = `Your own numbers: ${parsed.error}`;
        return;
      }
      values = parsed.values;
    } else {
      values = sampleDataIn(await siteFiles.text('source/sorting/exchange_sort.hpp'));
    }
    submit.disabled = true;
    message.textContent = 'Compiling…';
    diagnostics.hidden = true;
    const answer = await compileAndSort(sourceText(), chosenLabel.hidden ? null : chosen.value, values, showProgress);
    if (answer.failure) {
      message.textContent = answer.failure;
      return;
    }
    const { compiled, recording } = answer;
    diagnostics.textContent = compiled.diagnostics || '';
    diagnostics.hidden = !compiled.diagnostics;
    const marked = compiled.errors || compiled.warnings || [];
    if (editor) editor.setMarks(marked.map((each) => ({ line: each.line, kind: each.kind, label: each.message })));
    if (compiled.functions) showChoices(compiled.functions, compiled.rule.name);
    if (!recording) {
      const errorCount = (compiled.errors || []).filter((each) => each.kind === 'error').length;
      message.textContent = compiled.problem || (errorCount
        ? `Clang found ${errorCount} error${errorCount === 1 ? '' : 's'}: nothing ran.`
        : 'Clang did not make the rule, as it says below: nothing ran.');
      return;
    }
    message.textContent = recording.stopped
      ? `${stopSentence(recording.rule, recording.stopped)} The steps before it are shown above.`
      : '';
    onRecording({ ...recording, numbers: numbers.value });
  }

  // aria-busy tells, from the click until all is shown, that the part is
  // being brought up to date.
  submit.addEventListener('click', () => {
    part.setAttribute('aria-busy', 'true');
    compileAndShow().catch((failure) => {
      message.textContent = String(failure && failure.message || failure);
    }).finally(() => {
      submit.disabled = false;
      progressLine.hidden = true;
      part.setAttribute('aria-busy', 'false');
    });
  });
  return part;
}
