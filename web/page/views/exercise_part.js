// "Exercises": a teacher's tasks on the program (web/exercises/, or one a
// link holds), each opened under its task into an editor of its own.
// "Check" has the learner's Worker compile the answer and the exercise's
// reference alike and run both on each set (worker/exercise_check.js);
// the part says whether the answer passed on every set, or where it first
// parted from the reference, with both arrays there side by side and the
// call view opened at that step of the learner's run. Which passed, and
// the last answer to each, are kept in the browser (core/shared_work.js).
// "Make an exercise from this" makes a link to a teacher's own exercise,
// with the editor's code as its reference.
import { element, labelledBy, uniqueId } from './dom.js';
import { exerciseKey, exercisesOf, readExercise } from '../core/exercises.js';
import { parseOwnNumbers } from '../core/own_numbers.js';
import { compileStepWords, compileStoppedSentence } from '../core/compile_steps.js';
import { exerciseLink, exerciseOfLink, keepExercises, keptExercises } from '../core/shared_work.js';
import { checkExercise, compileLimit, prepareCompiler, runLimit, stopCompile } from './own_rule_client.js';
import { createLinkRow, localStore, showLink } from './work_link.js';
import { learnerFile } from '../core/learner_rule_words.js';

/** @typedef {import('../core/exercises.js').Exercise} Exercise */

// A link whose exercise cannot be read is said once, in the first part, not in each program's.
let linkProblemSaid = false;

const button = (className, text) => {
  const made = element('button', className, text);
  made.type = 'button';
  return made;
};

// The editor of the exercise's file, made when the first exercise is
// opened, so that the page's first drawing does not wait for CodeMirror.
// Typing in it fetches the compiler, and a version's file its preamble.
function createAnswerEditor(onEdit, fileTyped) {
  const holder = element('div', 'source exercise-editor loading', 'Loading the editor…');
  /** @type {any} */
  let editor = null;
  let textBefore = '';
  /** @type {Promise<void> | null} */
  let made = null;
  const make = () => {
    made ??= import('./code_view.js').then(({ createCodeView }) => {
      holder.classList.remove('loading');
      editor = createCodeView({
        doc: textBefore,
        label: 'Your answer, in C++',
        editable: true,
        onChange: () => {
          editor.setMarks([]);
          onEdit();
        },
        onTyped: () => prepareCompiler(fileTyped()),
      });
      holder.replaceChildren(editor.element);
    }, (error) => { holder.textContent = error.message; });
    return made;
  };
  return {
    element: holder,
    text: () => (editor ? editor.text() : textBefore),
    setText(text) {
      textBefore = text;
      if (editor) editor.setText(text);
      return make();
    },
    setMarks(marks) { if (editor) editor.setMarks(marks); },
  };
}

// Both arrays at the first difference, side by side: the cells that
// differ marked, and at a call the two that each compared.
function createComparison() {
  const box = element('div', 'exercise-comparison');
  box.hidden = true;
  const row = (label, values, other, compared) => {
    const line = element('div', 'exercise-row');
    line.append(element('span', 'exercise-row-label', label));
    values.forEach((value, index) => {
      const cell = element('span', 'exercise-cell', String(value));
      cell.classList.toggle('differs', value !== other[index]);
      cell.classList.toggle('compared', compared !== undefined && (index === compared || index === compared + 1));
      line.append(cell);
    });
    return line;
  };
  return {
    element: box,
    /** @param {import('../core/exercise_comparison.js').Difference | undefined} difference */
    show(difference) {
      box.hidden = !difference?.yours || !difference?.reference;
      if (box.hidden || !difference?.yours || !difference.reference) return;
      const { yours, reference, compared } = difference;
      box.replaceChildren(row('Yours', yours, reference, compared?.yours), row('The reference', reference, yours, compared?.reference));
    },
  };
}

// What is said where the Worker did not answer with a check.
function unansweredSentence(answer) {
  if (answer.failure) return answer.failure;
  if (answer.stopped === 'compile') return compileStoppedSentence(answer.step, compileLimit);
  if (answer.stopped === 'time') return `The check took more than ${runLimit / 1000} s from the end of the first compile, so the page stopped it.`;
  return 'Stopped: the next "Check" starts the compiler afresh.';
}

// The lines of the learner's file that Clang marked, or where a call stopped.
function marksOf(check, file) {
  const errors = check.compiled?.errors || check.version?.errors || [];
  const marks = errors.filter((each) => !each.file || each.file === file || file === learnerFile)
    .map((each) => ({ line: each.line, kind: each.kind, label: each.message }));
  const stopped = check.recording?.stopped;
  if (stopped?.place) marks.push({ line: stopped.place.line, kind: 'error', label: `${check.recording.rule}(${stopped.left}, ${stopped.right}) stopped here` });
  return marks;
}

// A teacher's own exercise: the open one's file and kind, with the
// editor's code as its reference, and the teacher's words and numbers.
function createExerciseMaker({ current, answerText, sources, say }) {
  const box = element('details', 'exercise-maker');
  box.append(element('summary', null, 'Make an exercise from this'));
  box.append(element('p', 'exercise-note',
    'The code in the editor becomes the reference answer; the exercise starts from the code the open exercise starts from. '
    + 'The reference travels in the link, so a determined learner can read it.'));
  const field = (label, control) => {
    const id = uniqueId('exercise-maker');
    control.id = id;
    const name = element('label', null, label);
    name.htmlFor = id;
    const line = element('div', 'exercise-maker-field');
    line.append(name, control);
    box.append(line);
    return control;
  };
  const title = field('Title ', element('input', 'exercise-maker-title'));
  const task = field('Task ', element('textarea', 'exercise-maker-task'));
  const sets = field('Sets, one a line ', element('textarea', 'exercise-maker-sets'));
  const row = createLinkRow('exercise-maker', 'Link to your exercise');
  row.copy.textContent = 'Make the link';
  box.append(row.element);

  // A line of numbers is a set to sort; for a run, the answers typed, each followed by Enter.
  const setsOf = (open) => sets.value.split('\n').filter((line) => line.trim()).map((line) => {
    if (open.agree === 'output') return `${line.trim().split(/\s+/).join('\n')}\n`;
    const parsed = parseOwnNumbers(line);
    return parsed.values ?? line;
  });
  row.copy.addEventListener('click', async () => {
    const open = current();
    if (!open) return;
    const made = { ...open, title: title.value, task: task.value, reference: answerText(), sets: setsOf(open) };
    const read = readExercise(JSON.stringify(made), await sources, 'what you made');
    if (!read.exercise) {
      say(read.problem);
      return;
    }
    say(await showLink(row, await exerciseLink(read.exercise))
      ? 'The link is copied: it holds the whole exercise, its reference too, and opens it wherever the page is served.'
      : 'The link is below: copy it by hand. It holds the whole exercise, its reference too.');
  });
  return {
    element: box,
    /** @param {Exercise} exercise */
    fill(exercise) {
      title.value = `${exercise.title} (yours)`;
      task.value = exercise.task;
      sets.value = exercise.sets.map((set) => (typeof set === 'string' ? set.trim().split('\n').join(' ') : set.join(' '))).join('\n');
    },
  };
}

// The list of the program's exercises, a tick by each that passed.
function createExerciseList(onOpen) {
  const list = element('ul', 'exercise-list');
  return {
    element: list,
    /**
     * @param {Exercise[]} shown
     * @param {Exercise | null} current
     * @param {{ [key: string]: boolean }} passed
     */
    draw(shown, current, passed) {
      list.replaceChildren(...shown.map((exercise) => {
        const item = element('li', 'exercise-item');
        const hasPassed = passed[exerciseKey(exercise)] === true;
        const open = button('exercise-open-button', exercise.title);
        open.setAttribute('aria-pressed', String(exercise === current));
        open.addEventListener('click', () => onOpen(exercise));
        const tick = element('span', 'exercise-tick', hasPassed ? '✓' : '');
        if (hasPassed) {
          tick.setAttribute('role', 'img');
          tick.setAttribute('aria-label', 'passed');
        }
        item.dataset.passed = String(hasPassed);
        item.dataset.key = exerciseKey(exercise);
        item.append(open, tick);
        return item;
      }));
    },
  };
}

// The open exercise: its task above the editor, the buttons, and what
// came of the last check.
function createOpenExercise({ onEdit, fileTyped }) {
  const opened = element('div', 'exercise-open');
  opened.hidden = true;
  const title = element('h5', 'exercise-title');
  const task = element('p', 'exercise-task');
  const fileNote = element('p', 'exercise-note');
  const editor = createAnswerEditor(onEdit, fileTyped);
  const check = button('exercise-check', 'Check');
  const stop = button('exercise-stop', 'Stop');
  stop.disabled = true;
  const showAnswer = button('exercise-show-answer', 'Show an answer');
  showAnswer.hidden = true;
  const actions = element('div', 'your-rule-fields');
  actions.append(check, stop, showAnswer);
  const message = element('p', 'your-rule-message exercise-message');
  message.setAttribute('role', 'alert');
  const diagnostics = element('pre', 'your-rule-diagnostics exercise-diagnostics');
  diagnostics.hidden = true;
  const comparison = createComparison();
  const answer = element('pre', 'exercise-answer');
  answer.hidden = true;
  opened.append(title, task, fileNote, editor.element, actions, message, diagnostics, comparison.element, answer);
  return {
    element: opened, editor, check, stop, showAnswer,
    say(text) { message.textContent = text; },
    /** @param {Exercise} exercise */
    show(exercise) {
      opened.hidden = false;
      title.textContent = exercise.title;
      task.textContent = exercise.task;
      fileNote.textContent = exercise.file === learnerFile
        ? 'You write the rule that exchange_sort is handed; Check compares each of its calls with those of a reference rule.'
        : `You edit ${exercise.file}; Check compiles and runs your version as "Run your version" does, and compares it with a reference version.`;
      this.showResult(null);
      message.textContent = '';
      showAnswer.hidden = true;
    },
    // What came of a check, or nothing where null.
    showResult(result) {
      const clang = result?.compiled?.diagnostics || result?.version?.diagnostics || '';
      diagnostics.textContent = clang;
      diagnostics.hidden = !clang;
      comparison.show(result?.difference);
      answer.hidden = true;
    },
    showReference(text) {
      answer.textContent = text;
      answer.hidden = false;
    },
  };
}

// Checks the open exercise's answer in the learner's Worker, and shows what came of it.
async function runCheck({ exercise, open, feed, isCurrent, onPassed }) {
  open.say('Checking…');
  open.showResult(null);
  const reply = await checkExercise(exercise, open.editor.text(), (report) => {
    if (report.stage === 'fetch') open.say('Fetching the compiler…');
    if (report.stage === 'rule' && report.step) open.say(compileStepWords(report.step));
    if (report.stage === 'run') open.say('Running yours and the reference…');
  });
  if (!isCurrent()) return null;
  open.showAnswer.hidden = false;
  if (!reply.check) {
    open.say(unansweredSentence(reply));
    return null;
  }
  const result = reply.check;
  open.say(result.said);
  open.showResult(result);
  open.editor.setMarks(marksOf(result, exercise.file));
  if (result.passed) onPassed();
  // The player's step 0 is the sort's start: call k is its step k. A run
  // that stopped opens at its last step, where the stop is said.
  const { recording, difference } = result;
  if (recording?.kind === 'sort') feed.show(recording, 'exercise', difference ? (difference.step ?? -1) + 1 : recording.steps.length);
  return result;
}

// The shipped exercises of the program, then one a link holds, which opens at once.
function showShipped({ files, sources, program, part, open, openExercise, setShown }) {
  Promise.all([files.json('exercises.json').catch(() => []), sources]).then(async ([all, listed]) => {
    const shipped = exercisesOf(all, program);
    const linked = await exerciseOfLink(location.hash, listed);
    if (linked && 'exercise' in linked && linked.exercise.program === program) {
      setShown([linked.exercise, ...shipped]);
      await openExercise(linked.exercise);
      open.say('This exercise came from a link. Its reference answer travels in the link too: whoever holds the link can read it.');
    } else {
      setShown(shipped);
      if (linked && 'problem' in linked && !linkProblemSaid) {
        linkProblemSaid = true;
        open.element.hidden = false;
        open.say(linked.problem);
      }
    }
    part.hidden = shipped.length === 0 && open.element.hidden;
    part.dataset.ready = 'true';
  });
}

/**
 * @param {{ program: string, files: import('../core/site_files.js').SiteFiles,
 *   feed: import('./section_feed.js').SectionFeed }} parts
 */
export function createExercisePart({ program, files, feed }) {
  const part = element('section', 'exercises');
  const heading = element('h4', 'exercises-title', `Exercises on ${program}`);
  labelledBy(part, heading, 'exercises-title');
  part.append(heading);
  if (files.allInPage()) {
    part.append(element('p', 'exercise-note', 'The exercises need the site, served: Clang, which checks an answer in the page, is too large to travel in this one file.'));
    return { element: part, anchor: part };
  }
  const sources = files.json('sources.json');
  const storage = localStore();
  const kept = keptExercises(storage);
  /** @type {Exercise | null} */
  let current = null;
  /** @type {Exercise[]} */
  let shown = [];
  const list = createExerciseList((exercise) => openExercise(exercise));
  const open = createOpenExercise({
    onEdit() {
      if (!current) return;
      kept.answers[exerciseKey(current)] = open.editor.text();
      keepExercises(storage, kept);
    },
    fileTyped: () => (current && current.file !== learnerFile ? current.file : null),
  });
  const maker = createExerciseMaker({ current: () => current, answerText: () => open.editor.text(), sources, say: open.say });
  open.element.append(maker.element);
  part.append(list.element, open.element);
  const drawList = () => list.draw(shown, current, kept.passed);

  /** @param {Exercise} exercise */
  function openExercise(exercise) {
    current = exercise;
    open.show(exercise);
    maker.fill(exercise);
    drawList();
    return open.editor.setText(kept.answers[exerciseKey(exercise)] ?? exercise.start);
  }

  open.check.addEventListener('click', () => {
    const exercise = current;
    if (!exercise) return;
    part.setAttribute('aria-busy', 'true');
    open.check.disabled = true;
    open.stop.disabled = false;
    const onPassed = () => {
      kept.passed[exerciseKey(exercise)] = true;
      keepExercises(storage, kept);
      drawList();
    };
    runCheck({ exercise, open, feed, isCurrent: () => exercise === current, onPassed }).then((result) => {
      if (result) part.dataset.checkMs = String(Math.round(result.timings.check));
    }, (failure) => open.say(String(failure?.message ?? failure))).finally(() => {
      open.check.disabled = false;
      open.stop.disabled = true;
      part.setAttribute('aria-busy', 'false');
    });
  });
  open.stop.addEventListener('click', stopCompile);
  // The button is shown only once a check of the open exercise has answered.
  open.showAnswer.addEventListener('click', () => current && open.showReference(current.reference));

  showShipped({ files, sources, program, part, open, openExercise, setShown(exercises) { shown = exercises; drawList(); } });
  // What the steps of a check are brought into sight with: the open exercise.
  return { element: part, anchor: open.element };
}
