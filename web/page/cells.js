// A row of the array's cells, one a value, each with a bar that stands on a
// line at zero: up for a positive value, down for a negative one, all on the
// scale of the largest distance between the values and zero.
import { element } from './dom.js';

export function scaleOf(values) {
  const low = Math.min(0, ...values);
  const high = Math.max(0, ...values);
  return { low, range: high - low || 1 };
}

// Where the bar of value stands in its area, in percent of the area's
// height from the bottom: a negative bar hangs from the zero line.
export function barPlacement(value, scale) {
  const zero = ((0 - scale.low) / scale.range) * 100;
  const height = (Math.abs(value) / scale.range) * 100;
  return { bottom: value < 0 ? zero - height : zero, height, negative: value < 0 };
}

export function makeRow(caption) {
  const row = element('div', 'cell-row');
  row.append(element('p', 'row-caption', caption));
  const cells = element('ol', 'cells');
  cells.start = 0;
  row.append(cells);
  return row;
}

export function setRowCaption(row, text) {
  row.querySelector('.row-caption').textContent = text;
}

// Shows values in the row; the cells at the indices in marked get markKind.
export function fillRow(row, values, scale, marked, markKind) {
  const cells = row.querySelector('.cells');
  while (cells.children.length > values.length) cells.lastChild.remove();
  while (cells.children.length < values.length) {
    const cell = element('li', 'cell');
    const area = element('span', 'bar-area');
    area.setAttribute('aria-hidden', 'true');
    area.append(element('span', 'bar'));
    cell.append(area, element('span', 'value'), element('span', 'index'));
    cells.append(cell);
  }
  values.forEach((value, index) => {
    const cell = cells.children[index];
    cell.className = marked.includes(index) ? `cell ${markKind}` : 'cell';
    const placement = barPlacement(value, scale);
    const bar = cell.querySelector('.bar');
    bar.style.bottom = `${placement.bottom}%`;
    bar.style.height = `${placement.height}%`;
    bar.classList.toggle('negative', placement.negative);
    cell.querySelector('.value').textContent = String(value);
    cell.querySelector('.index').textContent = `[${index}]`;
  });
}
