// The code view: a CodeMirror editor that shows one C++ source, in colour,
// with line numbers, and marks whole lines with a kind and a short label.
// The source panes use it read-only; the same view, editable, is the
// learner's editor.
import { EditorState, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, keymap, lineNumbers } from '@codemirror/view';
import { HighlightStyle, bracketMatching, indentOnInput, indentUnit, syntaxHighlighting } from '@codemirror/language';
import { defaultKeymap, history, historyKeymap, isolateHistory } from '@codemirror/commands';
import { cpp } from '@codemirror/lang-cpp';
import { tags } from '@lezer/highlight';

// The colours are the page's own CSS variables (sort_view.css), so that
// they follow the system's dark mode with the rest of the page; each keeps
// the contrast of text on every background a marked line may have.
const codeColours = HighlightStyle.define([
  { tag: [tags.keyword, tags.controlKeyword, tags.modifier, tags.operatorKeyword], color: 'var(--code-keyword)' },
  { tag: [tags.typeName, tags.standard(tags.typeName)], color: 'var(--code-type)' },
  { tag: [tags.string, tags.character, tags.special(tags.string)], color: 'var(--code-string)' },
  { tag: [tags.number, tags.bool, tags.null, tags.literal], color: 'var(--code-number)' },
  { tag: [tags.lineComment, tags.blockComment, tags.comment], color: 'var(--code-comment)', fontStyle: 'italic' },
  { tag: [tags.processingInstruction, tags.meta], color: 'var(--code-meta)' },
  { tag: [tags.function(tags.variableName), tags.function(tags.definition(tags.variableName)),
    tags.definition(tags.function(tags.variableName))], color: 'var(--code-function)' },
  { tag: [tags.namespace], color: 'var(--code-type)' },
]);

/** @type {import('@codemirror/state').StateEffectType<{ line: number, kind: string, label: string }[]>} */
const setMarksEffect = StateEffect.define();

// A mark's label, on a row of its own under its line, so that it covers
// none of the code; CodeMirror counts its height with the line's.
class MarkLabel extends WidgetType {
  /** @param {string} kind @param {string} label */
  constructor(kind, label) {
    super();
    this.kind = kind;
    this.label = label;
  }

  /** @param {MarkLabel} other */
  eq(other) { return other.kind === this.kind && other.label === this.label; }

  toDOM() {
    const row = document.createElement('div');
    row.className = `cm-mark-label mark-${this.kind}`;
    row.textContent = `◀ ${this.label}`;
    return row;
  }
}

// The marked lines, as line decorations that carry the mark's kind and
// label, each with its label's row after it.
const marksField = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    let updated = marks.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (!effect.is(setMarksEffect)) continue;
      const { doc } = transaction.state;
      updated = Decoration.set(effect.value
        .filter((mark) => mark.line >= 1 && mark.line <= doc.lines)
        .flatMap((mark) => [
          Decoration.line({ class: `marked mark-${mark.kind}`, attributes: { 'data-mark': mark.label } })
            .range(doc.line(mark.line).from),
          Decoration.widget({ widget: new MarkLabel(mark.kind, mark.label), block: true, side: 1 })
            .range(doc.line(mark.line).to),
        ]), true);
    }
    return updated;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// The labels keep to the part of the view in sight, however far it is
// scrolled sideways: they stick by the gutter and wrap to the width that
// it leaves, which only a measure can tell.
const labelRoomKey = {};
function measureLabelRoom(view) {
  view.requestMeasure({
    key: labelRoomKey,
    read: () => ({ gutter: view.dom.querySelector('.cm-gutters')?.getBoundingClientRect().width ?? 0,
      width: view.scrollDOM.clientWidth }),
    write({ gutter, width }) {
      const room = { '--mark-left': `${Math.round(gutter)}px`, '--mark-room': `${Math.max(0, Math.floor(width - gutter))}px` };
      for (const [name, value] of Object.entries(room)) {
        if (view.dom.style.getPropertyValue(name) !== value) view.dom.style.setProperty(name, value);
      }
    },
  });
}

// Every line carries its number, so that a line that is drawn can be told
// from the page's markup as from the gutter. CodeMirror draws the lines in
// sight and some that are not (the one that holds the cursor): all of them
// are numbered, which costs little in a file of this size.
const lineNumberAttributes = StateField.define({
  create: (state) => numberedLines(state.doc),
  update: (numbered, transaction) => (transaction.docChanged ? numberedLines(transaction.state.doc) : numbered),
  provide: (field) => EditorView.decorations.from(field),
});

function numberedLines(doc) {
  const ranges = [];
  for (let number = 1; number <= doc.lines; number++) {
    ranges.push(Decoration.line({ attributes: { 'data-line': String(number) } }).range(doc.line(number).from));
  }
  return Decoration.set(ranges);
}

// What an editable view adds: undo, brackets matched, each new line
// indented by four spaces, as the project's sources are. Tab is left to
// move the focus on, as everywhere in the page.
const editing = [history(), bracketMatching(), indentOnInput(), indentUnit.of('    '),
  keymap.of([...defaultKeymap, ...historyKeymap])];

// A change made by the learner's keys (typing, pasting, deleting), not one
// that the page made in their place.
const typedByLearner = (transaction) => transaction.docChanged
  && (transaction.isUserEvent('input') || transaction.isUserEvent('delete'));

/**
 * Makes a code view of doc, whose element the caller places. label names it
 * for the screen reader; its text takes the focus in the order of the page
 * (a read-only view's too, so that the keys scroll it).
 * @param {{ doc: string, label: string, editable?: boolean, onChange?: (() => void) | null,
 *   onTyped?: (() => void) | null }} options
 *   onChange, where given, is called as the text changes; onTyped, as the learner's keys change it
 */
export function createCodeView({ doc, label, editable = false, onChange = null, onTyped = null }) {
  let shownLines = [];
  const revealKey = {};
  const view = new EditorView({
    state: EditorState.create({
      doc,
      extensions: [
        lineNumbers(),
        cpp(),
        syntaxHighlighting(codeColours),
        marksField,
        lineNumberAttributes,
        editable ? editing : [],
        onChange ? EditorView.updateListener.of((update) => { if (update.docChanged) onChange(); }) : [],
        onTyped ? EditorView.updateListener.of((update) => { if (update.transactions.some(typedByLearner)) onTyped(); }) : [],
        EditorState.readOnly.of(!editable),
        EditorView.editable.of(editable),
        EditorView.contentAttributes.of({ 'aria-label': label, tabindex: '0' }),
        // Out of sight, CodeMirror guesses the heights of the lines it has
        // not drawn, and corrects them, keeping what is in sight where it
        // was, once it comes into sight: the lines last shown are then
        // shown again.
        EditorView.updateListener.of((update) => {
          if (update.geometryChanged) measureLabelRoom(update.view);
          if (update.heightChanged && shownLines.length) {
            update.view.requestMeasure({ key: revealKey, read() {}, write() { reveal(shownLines); } });
          }
        }),
      ],
    }),
  });

  // Scrolls the lines into the view's own pane, never the page, so that
  // the page stays where the reader put it; where they do not all fit, the
  // first of them is shown. A line's place and height, its label's row
  // included, are CodeMirror's: guessed for a line it has not drawn, and
  // corrected (see above) once it has.
  function reveal(lineNumbersToShow) {
    shownLines = lineNumbersToShow;
    const scroller = view.scrollDOM;
    const lines = view.state.doc;
    const blocks = lineNumbersToShow.filter((number) => number >= 1 && number <= lines.lines)
      .map((number) => view.lineBlockAt(lines.line(number).from));
    if (!blocks.length || !scroller.clientHeight) return;
    const documentTop = view.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const top = documentTop + Math.min(...blocks.map((block) => block.top));
    const bottom = documentTop + Math.max(...blocks.map((block) => block.bottom));
    if (top >= scroller.scrollTop && bottom <= scroller.scrollTop + scroller.clientHeight) return;
    scroller.scrollTop = bottom - top <= scroller.clientHeight
      ? top - (scroller.clientHeight - (bottom - top)) / 2
      : documentTop + blocks[0].top - scroller.clientHeight / 3;
  }
  measureLabelRoom(view);

  return {
    element: view.dom,
    // marks: [{ line, kind, label }], lines counted from 1; [] clears them.
    setMarks(marks) {
      shownLines = [];
      view.dispatch({ effects: setMarksEffect.of(marks) });
    },
    reveal,
    // Gives the text the focus, where the page stands.
    focus() { view.contentDOM.focus({ preventScroll: true }); },
    text: () => view.state.doc.toString(),
    // The line where the cursor stands, counted from 1.
    cursorLine: () => view.state.doc.lineAt(view.state.selection.main.head).number,
    // A text put in whole is a step of its own in the history, never joined
    // to the typing just before it: Undo brings back what it replaced.
    setText(text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, annotations: isolateHistory.of('full') });
    },
  };
}
