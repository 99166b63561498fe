// Fixed_Order's view: its comparison never leaves the sort, so the row
// before and after the sort is all that its recording holds, and all that
// is shown, with the lines of the sort marked as seen from outside.
import { element } from './dom.js';
import { fillRow, makeRow, scaleOf } from './cells.js';

const fixedMarks = {
  sort: { kind: 'sort', label: 'the sort, seen from outside' },
  compare: { kind: 'compare', label: 'compares inside the sort' },
  exchange: { kind: 'exchange', label: 'exchanges inside the sort' },
};

export function createFixedView(view, panes) {
  const why = element('p', 'fixed-why',
    'exchange_sort_growing compares with > inside itself: no call leaves the sort, '
    + 'so nothing outside it can watch a comparison.');
  const rows = element('div', 'fixed-rows');
  const before = makeRow('Before exchange_sort_growing');
  const after = makeRow('After it returned');
  rows.append(before, after);
  rows.hidden = true;
  view.append(why, rows);
  return {
    show(recording) {
      const scale = scaleOf(recording.initial);
      fillRow(before, recording.initial, scale, [], '');
      fillRow(after, recording.final, scale, [], '');
      rows.hidden = false;
      const marks = Object.entries(recording.lines || {})
        .filter(([name]) => Object.hasOwn(fixedMarks, name))
        .map(([name, place]) => ({ place, ...fixedMarks[name] }));
      panes.open(marks.map((mark) => mark.place));
      panes.mark(marks);
    },
    reset() {
      rows.hidden = true;
      panes.mark([]);
    },
  };
}
