// The one way recordings reach the views of a program's section: every way
// of running the program (its console, the learner's numbers, the learner's
// rule, the check of an exercise) shows what it recorded through the
// section's feed, and every view that draws recordings listens to it. The
// feed carries them as events of the section, 'recording' ({ recording,
// origin, step }) and 'recording-reset' (a new run began), so that whatever
// else watches the page hears the same.

/**
 * Where a recording came from: a run of the program in its console, a
 * sort that the page made of the learner's numbers or of the program's own,
 * or the learner's run in the check of an exercise.
 * @typedef {'run' | 'own numbers' | 'sample numbers' | 'exercise'} RecordingOrigin
 *
 * @typedef {object} SectionFeed
 * @property {(recording: import('../core/recording.js').Recording, origin: RecordingOrigin, step?: number) => void} show
 *   step: the step of a sort's recording that its view opens at, from 0
 * @property {() => void} reset
 * @property {(listener: { show: (recording: import('../core/recording.js').Recording, origin: RecordingOrigin,
 *   step: number) => void, reset: () => void }) => void} listen
 */

/**
 * @param {HTMLElement} section
 * @returns {SectionFeed}
 */
export function createSectionFeed(section) {
  return {
    show(recording, origin, step = 0) {
      section.dispatchEvent(new CustomEvent('recording', { detail: { recording, origin, step } }));
    },
    reset() {
      section.dispatchEvent(new CustomEvent('recording-reset'));
    },
    listen({ show, reset }) {
      section.addEventListener('recording', (event) => {
        const { recording, origin, step } = /** @type {CustomEvent} */ (event).detail;
        show(recording, origin, step ?? 0);
      });
      section.addEventListener('recording-reset', () => reset());
    },
  };
}
