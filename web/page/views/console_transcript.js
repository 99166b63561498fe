// What one console's screen holds of a run: the pieces written to it and
// typed, each of its kind (out, err, in), up to a limit. Beyond it the
// oldest characters are let go and one line above the rest says how many,
// so that a run that writes much keeps each new line quick to show in every
// engine: their cost grows with what the screen holds.
import { element } from './dom.js';
import { withDigitGroups } from '../core/digit_groups.js';

/**
 * The characters one console holds of a run: some thousands of lines,
 * more than its screen shows, and few enough that a line typed after a
 * run that wrote megabytes is drawn in tens of milliseconds.
 */
export const transcriptLimit = 200_000;

// Where text is cut to let go of at least excess characters: at the start
// of the next line where there is one, so that no line is kept cut, else
// at excess, not between the halves of a character outside the BMP.
function cutPoint(text, excess) {
  const lineEnd = text.indexOf('\n', excess - 1);
  if (lineEnd >= 0) return lineEnd + 1;
  const code = text.charCodeAt(excess);
  return code >= 0xdc00 && code <= 0xdfff ? excess + 1 : excess;
}

/** @param {number} [limit] the characters it holds */
export function createTranscript(limit = transcriptLimit) {
  // Not in the live log: a screen reader hears what the run writes, not the count.
  const dropped = element('span', 'dropped');
  dropped.hidden = true;
  const transcript = element('span', 'transcript');
  transcript.setAttribute('aria-live', 'polite');
  let held = 0;
  let droppedCount = 0;

  function countDropped(count) {
    droppedCount += count;
    dropped.hidden = false;
    dropped.textContent = `The first ${withDigitGroups(droppedCount)} characters of this run are not kept here: `
      + `a console holds its last ${withDigitGroups(limit)}.\n`;
  }

  // Lets go of the oldest pieces, whole where they fit in excess.
  function letGo(excess) {
    let left = excess;
    while (left > 0 && transcript.firstChild) {
      const first = /** @type {HTMLElement} */ (transcript.firstChild);
      const text = first.textContent ?? '';
      const cut = text.length <= left ? text.length : cutPoint(text, left);
      if (cut >= text.length) first.remove();
      else /** @type {Text} */ (first.firstChild).deleteData(0, cut);
      held -= cut;
      left -= cut;
      countDropped(cut);
    }
  }

  return {
    elements: [dropped, transcript],
    /**
     * Adds text of a kind (out, err, in), joined to the last piece where
     * that is of the same kind.
     * @param {string} text
     * @param {string} kind
     */
    append(text, kind) {
      let kept = text;
      // Text longer than the limit is cut before it is drawn, and nothing held before stays.
      if (text.length > limit) {
        const cut = cutPoint(text, text.length - limit);
        letGo(held);
        countDropped(cut);
        kept = text.slice(cut);
      }
      if (!kept) return;
      const last = /** @type {HTMLElement | null} */ (transcript.lastElementChild);
      if (last && last.className === kind) /** @type {Text} */ (last.firstChild).appendData(kept);
      else transcript.append(element('span', kind, kept));
      held += kept.length;
      if (held > limit) letGo(held - limit);
    },
    /** Empties it for a new run. */
    clear() {
      transcript.textContent = '';
      dropped.hidden = true;
      dropped.textContent = '';
      held = 0;
      droppedCount = 0;
    },
  };
}
