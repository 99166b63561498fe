// The few helpers with which every view of the page builds its elements.

/**
 * @template {keyof HTMLElementTagNameMap} Tag
 * @param {Tag} tag
 * @param {string | null} [className]
 * @param {string} [text]
 * @returns {HTMLElementTagNameMap[Tag]}
 */
export function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

/**
 * A button of type button, with a label for the screen reader and the
 * pointer where its text alone is a symbol.
 * @param {string} className
 * @param {string} text
 * @param {string} [label]
 */
export function button(className, text, label) {
  const made = element('button', className, text);
  made.type = 'button';
  if (label) {
    made.setAttribute('aria-label', label);
    made.title = label;
  }
  return made;
}

let uniqueCount = 0;
/** @param {string} prefix */
export function uniqueId(prefix) {
  uniqueCount += 1;
  return `${prefix}-${uniqueCount}`;
}

/**
 * Names part by its heading, which gets an id of its own for that.
 * @param {HTMLElement} part
 * @param {HTMLElement} heading
 * @param {string} prefix
 */
export function labelledBy(part, heading, prefix) {
  heading.id = uniqueId(prefix);
  part.setAttribute('aria-labelledby', heading.id);
}

/**
 * The part under a program's console that shows its calls: a section named
 * by its heading.
 * @param {string} title
 * @param {string} [className]
 */
export function callViewPart(title, className = 'call-view') {
  const part = element('section', className);
  const heading = element('h3', null, title);
  labelledBy(part, heading, 'call-view-title');
  part.append(heading);
  return part;
}
