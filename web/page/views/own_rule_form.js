// "Your own rule": an editor for a comparison that the learner writes in
// C++, compiled by Clang in the learner's Worker and handed to the
// program's compiled sort, whose calls of it are recorded as for the
// built-in rules and shown through the section's feed. The compiler is
// fetched only at the first "Compile and sort".
import { element, labelledBy, uniqueId } from './dom.js';
import { ruleExamples } from '../core/own_rule_examples.js';
import { sampleDataIn } from '../core/own_numbers.js';
import { initialiserSentence, nothingRanSentence, stopSentence } from '../core/learner_rule_words.js';
import { compileAndSort, compileLimit, prepareCompiler, runLimit, stopCompile } from './own_rule_client.js';
import { compileStepWords, compileStoppedSentence } from '../core/compile_steps.js';
import { stoppedWorkerGoesOn } from './browser_limits.js';
import { createRuleWork } from './rule_work.js';
import { compileFailureWords, versionStopSentence } from '../core/version_words.js';

const megabytes = (bytes) => (bytes / 1e6).toFixed(1);

// The examples to start from, told of a choice by onChoose(source,
// shownBefore, indexBefore): the example's source, and the source and
// index of the one chosen before.
function createExampleChooser(onChoose) {
  let shown = 0;
  const id = uniqueId('your-rule-example');
  const label = element('label', null, 'Start from ');
  label.htmlFor = id;
  const examples = element('select', 'your-rule-example');
  examples.id = id;
  ruleExamples.forEach((example, index) => examples.append(new Option(example.title, String(index))));
  const choose = () => {
    const before = shown;
    shown = Number(examples.value);
    onChoose(ruleExamples[shown].source, ruleExamples[before].source, before);
  };
  examples.addEventListener('change', choose);
  const back = element('button', 'your-rule-back', 'Back to the example');
  back.type = 'button';
  back.addEventListener('click', choose);
  const row = element('div', 'your-rule-fields');
  row.append(label, examples, back);
  return {
    element: row,
    chosen: () => Number(examples.value),
    choose(index) {
      shown = ruleExamples[index] ? index : 0;
      examples.value = String(shown);
    },
    source: () => ruleExamples[Number(examples.value)].source,
  };
}

// The editor, made once it comes near sight, so that the page's first
// drawing does not wait for CodeMirror; what is set before it stands is
// kept for it.
function createRuleEditor(onEdit) {
  const holder = element('div', 'source your-rule-editor loading', 'Loading the editor…');
  /** @type {ReturnType<typeof import('./code_view.js').createCodeView> | null} */
  let editor = null;
  let textBefore = ruleExamples[0].source;

  function make() {
    import('./code_view.js').then(({ createCodeView }) => {
      holder.classList.remove('loading');
      const made = createCodeView({
        doc: textBefore,
        label: 'Your rule, in C++',
        editable: true,
        onChange: () => {
          made.setMarks([]);
          onEdit();
        },
        onTyped: () => prepareCompiler(null),
      });
      editor = made;
      holder.replaceChildren(made.element);
    }, (error) => { holder.textContent = error.message; });
  }
  const nearSight = new IntersectionObserver((entries) => {
    if (!entries.some((entry) => entry.isIntersecting)) return;
    nearSight.disconnect();
    make();
  }, { rootMargin: '0px 0px 64px 0px' });
  nearSight.observe(holder);

  return {
    element: holder,
    text: () => (editor ? editor.text() : textBefore),
    setText(text) {
      if (editor) editor.setText(text);
      else textBefore = text;
    },
    setMarks(marks) { if (editor) editor.setMarks(marks); },
  };
}

// The chooser of the function handed on, the numbers to sort, and the button.
function createRuleActions() {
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
  const stop = element('button', 'your-rule-stop', 'Stop');
  stop.type = 'button';
  stop.disabled = true;
  const row = element('div', 'your-rule-fields');
  row.append(chosenLabel, numbersLabel, submit, stop);
  const why = element('p', 'your-rule-why');
  why.hidden = true;
  const actions = element('div', 'your-rule-actions');
  actions.append(row, why);
  return {
    element: actions,
    submit,
    stop,
    busy(isBusy) {
      submit.disabled = isBusy;
      stop.disabled = !isBusy;
    },
    sampleChosen: () => numbers.value === 'sample',
    chooseNumbers(sorted) { numbers.value = sorted; },
    onNumbersChosen(listener) { numbers.addEventListener('change', listener); },
    chosen: () => (chosenLabel.hidden ? null : chosen.value),
    // The functions that an order_rule can hold, where there are several:
    // the learner may hand on another, and a line says why they may choose.
    showChoices(functions, handedOn) {
      const holdable = functions.filter((each) => each.holdable);
      const names = holdable.map((each) => each.name);
      chosen.replaceChildren(...names.map((name) => new Option(name, name)));
      chosen.value = handedOn;
      chosenLabel.hidden = names.length < 2;
      why.hidden = chosenLabel.hidden;
      why.textContent = `${names.slice(0, -1).join(', ')} and ${names.at(-1)} can each be handed to exchange_sort as an order_rule; `
        + `the page hands on the last one defined unless you choose another here: ${handedOn} was handed on.`;
    },
    clearChoices() {
      chosenLabel.hidden = true;
      why.hidden = true;
      chosen.replaceChildren();
    },
  };
}

// The compiler's loading: its bytes, then its own compile.
function createProgressLine() {
  const id = uniqueId('your-rule-progress');
  const line = element('div', 'your-rule-progress');
  line.hidden = true;
  const text = element('label', null, '');
  text.htmlFor = id;
  const bar = element('progress', null);
  bar.id = id;
  line.append(text, bar);
  return {
    element: line,
    show({ stage, done, total }) {
      // The learner's own compile and sort are said in the message line.
      line.hidden = stage === 'rule' || stage === 'run';
      if (stage === 'fetch') {
        text.textContent = `Fetching the compiler: ${megabytes(done)} of ${megabytes(total)} MB `;
        bar.max = total;
        bar.value = done;
      } else {
        text.textContent = 'Compiling the compiler, then your rule… ';
        bar.removeAttribute('value');
      }
    },
    hide() { line.hidden = true; },
  };
}

// The one sentence of the outcome, and what Clang said.
function createOutcome() {
  const message = element('p', 'your-rule-message');
  message.setAttribute('role', 'alert');
  const diagnostics = element('pre', 'your-rule-diagnostics');
  diagnostics.hidden = true;
  // A region of its own, which the keys can reach to scroll Clang's long lines.
  diagnostics.setAttribute('role', 'region');
  diagnostics.setAttribute('aria-label', 'What Clang said');
  diagnostics.tabIndex = 0;
  return {
    elements: [message, diagnostics],
    say(text) { message.textContent = text; },
    showDiagnostics(text) {
      diagnostics.textContent = text || '';
      diagnostics.hidden = !text;
    },
  };
}

// The numbers that the learner chose to sort: their own, or the program's.
/** @returns {Promise<{ values: number[], error?: undefined } | { error: string, values?: undefined }>} */
async function numbersToSort({ files, actions, ownNumbers }) {
  if (actions.sampleChosen()) {
    const values = sampleDataIn(await files.text('source/sorting/exchange_sort.hpp'));
    return values ? { values } : { error: 'The program\'s header holds no sample data.' };
  }
  const parsed = ownNumbers();
  return parsed.error === undefined ? parsed : { error: `Your own numbers: ${parsed.error}` };
}

// What the form says of a compile and sort that the page stopped.
function stoppedSentence({ stopped, step }) {
  const why = {
    compile: () => compileStoppedSentence(step, compileLimit),
    time: () => `The sort took more than ${runLimit / 1000} s, so the page stopped it.`,
  }[stopped]?.() ?? 'Stopped.';
  const after = stoppedWorkerGoesOn ? ' This browser may go on with them in the background until they are done.' : '';
  return `${why}${after} The next "Compile and sort" starts the compiler afresh.`;
}

// What the form says of a rule that was compiled and called.
function outcomeSentence(recording) {
  const calls = recording.steps.length + (recording.stopped ? 1 : 0);
  if (!recording.stopped) {
    const sort = recording.build === 'version' ? 'your version of exchange_sort' : 'exchange_sort';
    return `${recording.rule} compiled: ${sort} called it ${calls === 1 ? 'once' : `${calls} times`}, as the steps below show.`;
  }
  const before = recording.steps.length ? 'The steps before it are shown below.' : 'No step ran before it.';
  return `${stopSentence(recording.rule, recording.stopped)} ${before}`;
}

// The line of the learner's file where a call of the rule, or a global's
// initialiser, stopped, where the compiled code knew it.
function stopMarks(recording, initialiserStopped) {
  const stopped = recording?.stopped;
  if (stopped?.place) {
    return [{ line: stopped.place.line, kind: 'error', label: `${recording.rule}(${stopped.left}, ${stopped.right}) stopped here` }];
  }
  const line = initialiserStopped?.error.line;
  return line ? [{ line, kind: 'error', label: `${initialiserStopped.global ?? 'a global'}'s initialiser stopped here` }] : [];
}

// Compiles the editor's rule in the learner's Worker and sorts the chosen
// numbers with it; says what came of it, marks Clang's lines, and shows
// the recording through the feed.
async function compileAndShow(parts) {
  const { program, feed, editor, actions, progress, outcome, build } = parts;
  const origin = actions.sampleChosen() ? 'sample numbers' : 'own numbers';
  const numbers = await numbersToSort(parts);
  if (numbers.error !== undefined) {
    outcome.say(numbers.error);
    return;
  }
  actions.busy(true);
  outcome.say('Compiling…');
  outcome.showDiagnostics('');
  // No step of an earlier rule stands under what comes of this one.
  feed.reset();
  const heard = (report) => {
    progress.show(report);
    if (report.stage === 'rule' && report.step) outcome.say(compileStepWords(report.step));
    if (report.stage === 'run') outcome.say('Sorting…');
  };
  const versionFiles = build.files() ?? undefined;
  const answer = await compileAndSort({ program, source: editor.text(), chosen: actions.chosen(), values: numbers.values, versionFiles },
    heard);
  if (answer.failure || answer.stopped) {
    outcome.say(answer.failure || stoppedSentence(answer));
    return;
  }
  const { compiled, recording } = answer;
  outcome.showDiagnostics(compiled.diagnostics);
  const marked = (compiled.errors || compiled.warnings || []).map((each) => ({ line: each.line, kind: each.kind, label: each.message }));
  editor.setMarks([...marked, ...stopMarks(recording, answer.initialiserStopped)]);
  if (compiled.functions) actions.showChoices(compiled.functions, compiled.rule.name);
  if (answer.versionFailed || answer.versionStop) {
    outcome.say(answer.versionStop ? versionStopSentence(answer.versionStop) : compileFailureWords(answer.versionFailed));
    return;
  }
  if (!recording) {
    outcome.say(answer.initialiserStopped ? initialiserSentence(answer.initialiserStopped) : nothingRanSentence(compiled));
    return;
  }
  const kept = recording.build === 'version' && build.lastFailed() ? ' Your latest change did not compile: this is the last version that did.' : '';
  outcome.say(`${outcomeSentence(recording)}${kept}`);
  feed.show(recording, origin);
}

/**
 * @param {{ program: string, files: import('../core/site_files.js').SiteFiles,
 *   feed: import('./section_feed.js').SectionFeed,
 *   ownNumbers: () => ReturnType<typeof import('../core/own_numbers.js').parseOwnNumbers>, numbersField: any,
 *   build: ReturnType<typeof import('../core/current_build.js').createCurrentBuild> }} parts
 *   ownNumbers gives the numbers of "Your own numbers" as parsed there, numbersField its field; build
 *   which build the rule is handed to
 */
export function createOwnRuleForm({ program, files, feed, ownNumbers, numbersField, build }) {
  const part = element('section', 'your-rule');
  const heading = element('h4', 'your-rule-title', 'Your own rule');
  labelledBy(part, heading, 'your-rule-title');
  part.append(heading);
  if (files.allInPage()) {
    part.append(element('p', 'your-rule-note',
      'Writing your own rule needs the site, served: Clang, which compiles it in the page, is too large to travel in this one file. '
      + 'A link to a rule opens on the site: put the site\'s address in place of this file\'s, and keep what follows the #.'));
    return { element: part, anchor: part };
  }
  part.append(element('p', 'your-rule-note',
    'Write a function that tells whether two neighbours must trade places. Clang compiles it here, in your browser; '
    + 'exchange_sort was compiled before your rule existed, and calls it only through the pointer it is handed.'));
  const progress = createProgressLine();
  const outcome = createOutcome();
  const actions = createRuleActions();
  /** @type {ReturnType<typeof createRuleWork> | null} */
  let work = null;
  // Whether the steps that the section shows are of the learner's rule.
  let ruleShown = false;
  feed.listen({
    show(recording) { ruleShown = recording.kind === 'sort' && recording.source !== undefined; },
    reset() { ruleShown = false; },
  });
  const editor = createRuleEditor(() => work?.edited());
  const examples = createExampleChooser((source, shownBefore, indexBefore) => {
    const replaced = editor.text();
    editor.setText(source);
    actions.clearChoices();
    // What was said and shown of the rule before is not of this one.
    outcome.say('');
    outcome.showDiagnostics('');
    if (ruleShown) feed.reset();
    work?.exampleChosen(replaced !== shownBefore ? { text: replaced, example: indexBefore } : null);
  });
  work = createRuleWork({ program, editor, examples, actions, numbersField, say: outcome.say });
  const width = element('p', 'your-rule-width',
    'Here, as in any 32-bit WebAssembly build, long, pointers and std::size_t are 32 bits wide: '
    + 'a long that your native build keeps in 64 bits overflows sooner here.');
  examples.element.append(work.element);
  part.append(examples.element, editor.element, width, actions.element, progress.element, ...outcome.elements);

  const parts = { program, files, feed, ownNumbers, editor, actions, progress, outcome, build };
  actions.stop.addEventListener('click', stopCompile);
  // aria-busy tells, from the click until all is shown, that the part is
  // being brought up to date.
  actions.submit.addEventListener('click', () => {
    part.setAttribute('aria-busy', 'true');
    compileAndShow(parts).catch((failure) => {
      outcome.say(String((failure && failure.message) || failure));
    }).finally(() => {
      actions.busy(false);
      progress.hide();
      part.setAttribute('aria-busy', 'false');
    });
  });
  return { element: part, anchor: editor.element };
}
