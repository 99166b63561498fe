// Which build of a program the page runs: the site's, or the learner's
// version once it has compiled, for every use of the program (the console,
// the learner's numbers, the learner's rule) until the learner goes back to
// the original. A version that does not compile leaves the last that did.
// No DOM: it runs in the page and under node.

/**
 * The files of the version in use, or null where the page runs the original.
 * @typedef {{ [path: string]: string } | null} BuildFiles
 */

/** The words that name the sort a build runs. */
export const buildNames = { original: 'the original exchange_sort', version: 'your version of exchange_sort' };

/**
 * The sentence that says which build a view's sorts run.
 * @param {BuildFiles} files
 * @param {boolean} lastFailed whether the last version compiled did not
 */
export function buildSentence(files, lastFailed) {
  if (!files) return `Sorted by ${buildNames.original}.`;
  const failed = lastFailed ? ' Your latest change did not compile: this is the last version that did.' : '';
  return `Sorted by ${buildNames.version}, as you last ran it.${failed}`;
}

/** The build that a program's views use, and who hears of each change of it. */
export function createCurrentBuild() {
  /** @type {BuildFiles} */
  let files = null;
  let lastFailed = false;
  /** @type {((files: BuildFiles, lastFailed: boolean) => void)[]} */
  const listeners = [];
  const tell = () => { for (const listener of listeners) listener(files, lastFailed); };
  return {
    /** The files of the version in use, or null for the original. */
    files: () => files,
    /** Whether the last version compiled did not. */
    lastFailed: () => lastFailed,
    /**
     * A version compiled: it is used from now on.
     * @param {{ [path: string]: string }} compiled
     */
    useVersion(compiled) {
      files = compiled;
      lastFailed = false;
      tell();
    },
    /** A version did not compile: the last that did stays in use. */
    versionFailed() {
      lastFailed = true;
      tell();
    },
    /** Back to the site's build. */
    useOriginal() {
      files = null;
      lastFailed = false;
      tell();
    },
    /** @param {(files: BuildFiles, lastFailed: boolean) => void} listener */
    listen(listener) { listeners.push(listener); },
  };
}
