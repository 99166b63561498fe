// What the learner's rule and their version of a program's files share in
// the page, to be kept and shared (core/shared_work.js): the browser's
// storage, the "Copy link" button with the link beside it, and the address
// that a link opened the page at.
import { element } from './dom.js';

/**
 * The browser's storage, where it lets the page have it.
 * @returns {import('../core/shared_work.js').Store | null}
 */
export function localStore() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * "Copy link", and the link itself, which the learner may also copy by
 * hand: classes named from prefix (prefix-copy-link, prefix-link and
 * prefix-link-row), label naming the link for the screen reader.
 * @param {string} prefix
 * @param {string} label
 */
export function createLinkRow(prefix, label) {
  const copy = element('button', `${prefix}-copy-link`, 'Copy link');
  copy.type = 'button';
  const link = element('input', `${prefix}-link`);
  link.readOnly = true;
  link.setAttribute('aria-label', label);
  link.hidden = true;
  const row = element('span', `${prefix}-link-row`);
  row.append(copy, link);
  return { element: row, copy, link };
}

/**
 * Shows the page's address with fragment in the row's link, selected, and
 * copies it; says true where the clipboard took it, false where the
 * learner must copy it by hand.
 * @param {ReturnType<typeof createLinkRow>} row
 * @param {string} fragment
 */
export async function showLink(row, fragment) {
  const address = `${location.origin}${location.pathname}${location.search}${fragment}`;
  // The link is shown once the clipboard has answered, which may take a
  // while, so that it comes with the caller's words on what became of it.
  let copied = true;
  try {
    await navigator.clipboard.writeText(address);
  } catch {
    copied = false;
  }
  row.link.value = address;
  row.link.hidden = false;
  row.link.select();
  return copied;
}

/**
 * The page's address without its fragment, in place of the one that a
 * link opened it at: from then on a reload brings back what was kept.
 */
export function leaveLinkAddress() {
  history.replaceState(history.state, '', `${location.pathname}${location.search}`);
}
