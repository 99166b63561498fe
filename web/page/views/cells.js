// A row of the array's cells, one a value with its index, each with a bar
// placed as bar_placement.js says.
import { element } from './dom.js';
import { barPlacement } from '../core/bar_placement.js';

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
