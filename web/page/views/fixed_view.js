// Fixed_Order's view: its comparison never leaves the sort, so the row
// before and after the sort is all that its recording holds, and all that
// is shown, with the lines of the sort marked as seen from outside.
import { callViewPart, element } from './dom.js';
import { fillRow, makeRow } from './cells.js';
import { scaleOf } from '../core/bar_placement.js';

const fixedMarks = {
  sort: { kind: 'sort', label: 'the sort, seen from outside' },
  compare: { kind: 'compare', label: 'compares inside the sort' },
  exchange: { kind: 'exchange', label: 'exchanges inside the sort' },
};

/**
 * @param {{ panes: ReturnType<typeof import('./source_panes.js').createSourcePanes>,
 *   feed: import('./section_feed.js').SectionFeed }} parts
 */
export function createFixedView({ panes, feed }) {
  const part = callViewPart('What can be watched of the compiled sort');
  const why = element('p', 'fixed-why',
    'exchange_sort_growing compares with > inside itself: no call leaves the sort, '
    + 'so nothing outside it can watch a comparison.');
  const rows = element('div', 'fixed-rows');
  const before = makeRow('Before exchange_sort_growing');
  const after = makeRow('After it returned');
  rows.append(before, after);
  rows.hidden = true;
  part.append(why, rows);

  feed.listen({
    show(recording) {
      if (recording.kind !== 'fixed') return;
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
  });
  return { element: part };
}
