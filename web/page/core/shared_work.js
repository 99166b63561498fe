// The learner's work, kept and shared: their rule for a program, their
// version of a program's files, and their exercises (which passed, and
// their last answers); a teacher's exercise is shared too. Each is kept in the browser's own storage
// across reloads (nothing leaves the machine), and shared as a link whose
// fragment holds it, compressed, so that the link alone brings it back
// anywhere the site is served. The storage and the address are handed in:
// no DOM, so that it runs in the page and under node.
import { learnerFileLimit } from './learner_rule_words.js';
import { exerciseLimit, readExercise } from './exercises.js';
import { withDigitGroups } from './digit_groups.js';

/**
 * What is kept and shared of a program's rule: the learner's source, the
 * example it started from, and the numbers typed and chosen.
 * @typedef {{ source: string, example: number, numbers: string, sorted: 'own' | 'sample' }} RuleWork
 */

/** What of the browser's storage is used: where the page has none, null. */
/** @typedef {{ getItem: (key: string) => string | null, setItem: (key: string, value: string) => void }} Store */

/**
 * The files of a program that the learner changed, by their paths as
 * sources.json lists them, and the program they are of.
 * @typedef {{ program: string, files: { [path: string]: string } }} VersionWork
 */

/** The fragment's name for a rule: #rule=... */
export const linkPrefix = '#rule=';

/** The fragment's name for a version of a program's files: #version=... */
export const versionLinkPrefix = '#version=';

/** The most bytes that a version's files may hold, all together. */
export const versionLimit = 4 * learnerFileLimit;

const keyOf = (program) => `exchange-sort-demos:rule:${program}`;
const versionKeyOf = (program) => `exchange-sort-demos:version:${program}`;

/**
 * The work as given, or null where it is not the shape of one.
 * @param {any} work
 * @returns {RuleWork | null}
 */
function checked(work) {
  if (!work || typeof work.source !== 'string' || typeof work.numbers !== 'string') return null;
  return {
    source: work.source,
    example: Number.isInteger(work.example) && work.example >= 0 ? work.example : 0,
    numbers: work.numbers,
    sorted: work.sorted === 'sample' ? 'sample' : 'own',
  };
}

/**
 * The files as given, or null where they are not a map of paths to texts.
 * @param {any} files
 * @returns {{ [path: string]: string } | null}
 */
function checkedFiles(files) {
  if (!files || typeof files !== 'object' || Array.isArray(files)) return null;
  const entries = Object.entries(files);
  return entries.every(([, text]) => typeof text === 'string') ? Object.fromEntries(entries) : null;
}

/**
 * The version as given, or null where it is not the shape of one.
 * @param {any} version
 * @returns {VersionWork | null}
 */
function checkedVersion(version) {
  const files = version && checkedFiles(version.files);
  if (!files || !Object.keys(files).length || typeof version.program !== 'string' || !version.program) return null;
  return { program: version.program, files };
}

// What storage holds under key, read by check, or null where it holds
// nothing that check takes, or refuses to be read.
function readKept(storage, key, check) {
  try {
    const text = storage && storage.getItem(key);
    return text ? check(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

function writeKept(storage, key, value) {
  try {
    if (!storage) return false;
    storage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

/**
 * The work kept for the program, or null where none is, or it cannot be read.
 * @param {Store | null} storage
 * @param {string} program
 * @returns {RuleWork | null}
 */
export function keptWork(storage, program) {
  return readKept(storage, keyOf(program), checked);
}

/**
 * Keeps the work for the program; says false where the storage refused it.
 * @param {Store | null} storage
 * @param {string} program
 * @param {RuleWork} work
 */
export function keepWork(storage, program, work) {
  return writeKept(storage, keyOf(program), work);
}

/**
 * The changed files kept for the program, or null where none are, or they
 * cannot be read.
 * @param {Store | null} storage
 * @param {string} program
 * @returns {{ [path: string]: string } | null}
 */
export function keptVersion(storage, program) {
  return readKept(storage, versionKeyOf(program), (kept) => checkedFiles(kept && kept.files));
}

/**
 * Keeps the program's changed files ({} where none is); says false where
 * the storage refused them.
 * @param {Store | null} storage
 * @param {string} program
 * @param {{ [path: string]: string }} files
 */
export function keepVersion(storage, program, files) {
  return writeKept(storage, versionKeyOf(program), { files });
}

// The bytes through a (de)compression stream of the format, or null where
// they come to more than limit: a link of a few KB could otherwise inflate
// to gigabytes. Bytes that do not decompress fail the reading, where the caller hears
// of it; the writer's own promises fail alike, and are let be.
async function through(stream, bytes, limit = Infinity) {
  const writer = stream.writable.getWriter();
  writer.write(bytes).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks = [];
  let size = 0;
  for (let read = await reader.read(); !read.done; read = await reader.read()) {
    size += read.value.length;
    if (size > limit) {
      reader.cancel().catch(() => {});
      return null;
    }
    chunks.push(read.value);
  }
  const whole = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  chunks.reduce((at, chunk) => { whole.set(chunk, at); return at + chunk.length; }, 0);
  return whole;
}

const base64url = (bytes) => btoa(Array.from(bytes, (byte) => String.fromCharCode(byte)).join(''))
  .replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');

function fromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('it holds characters that no link of the page holds');
  const binary = atob(text.replaceAll('-', '+').replaceAll('_', '/'));
  return Uint8Array.from(binary, (character) => character.charCodeAt(0));
}

async function linkOf(prefix, value) {
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  return `${prefix}${base64url(await through(new CompressionStream('deflate-raw'), bytes))}`;
}

/**
 * The fragment of a link that holds the work, compressed.
 * @param {RuleWork} work
 */
export function workLink(work) {
  return linkOf(linkPrefix, work);
}

/**
 * The fragment of a link that holds the version, compressed.
 * @param {VersionWork} version
 */
export function versionLink(version) {
  return linkOf(versionLinkPrefix, version);
}

const bytesIn = (text) => new TextEncoder().encode(text).length;

// What a link of the kind holds, read by check: { value }, or { problem },
// one sentence. The most it inflates to is what the page writes of the
// largest work: its text escaped in JSON, each byte in six at most.
/** @returns {Promise<{ value: any, problem?: undefined } | { problem: string, value?: undefined }>} */
async function readLink(fragment, { prefix, noun, limit, tooLarge, check }) {
  let value;
  try {
    const bytes = await through(new DecompressionStream('deflate-raw'), fromBase64url(fragment.slice(prefix.length)), 6 * limit + 4096);
    if (!bytes) return { problem: `The ${noun} in this link is ${tooLarge}` };
    value = check(JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes)));
  } catch (error) {
    return { problem: `The ${noun} in this link could not be read (${error instanceof Error && error.message.startsWith('it ') ? error.message : 'it is not whole'}): nothing was changed.` };
  }
  if (!value) return { problem: `The ${noun} in this link could not be read (it holds no ${noun}): nothing was changed.` };
  return { value };
}

const ruleTooLarge = `more than the ${withDigitGroups(learnerFileLimit)} bytes that the editor takes: nothing was changed.`;

/**
 * The work that a link's fragment holds: { work }, { problem } where it
 * holds one that cannot be read, or null where it holds none.
 * @param {string} fragment the address's hash, "#rule=..."
 * @returns {Promise<{ work: RuleWork } | { problem: string } | null>}
 */
export async function workOfLink(fragment) {
  if (!fragment.startsWith(linkPrefix)) return null;
  const read = await readLink(fragment, { prefix: linkPrefix, noun: 'rule', limit: learnerFileLimit, tooLarge: ruleTooLarge, check: checked });
  if (read.problem !== undefined) return { problem: read.problem };
  const size = bytesIn(read.value.source);
  if (size > learnerFileLimit) return { problem: `The rule in this link is ${withDigitGroups(size)} bytes, ${ruleTooLarge}` };
  return { work: read.value };
}

const versionTooLarge = `more than the ${withDigitGroups(versionLimit)} bytes that a version may hold: nothing was changed.`;

/**
 * The version that a link's fragment holds: { version }, { problem } where
 * it holds one that cannot be read, or null where it holds none. Each of
 * its files is held to what the rule's editor takes, all of them together
 * to versionLimit.
 * @param {string} fragment the address's hash, "#version=..."
 * @returns {Promise<{ version: VersionWork } | { problem: string } | null>}
 */
export async function versionOfLink(fragment) {
  if (!fragment.startsWith(versionLinkPrefix)) return null;
  const read = await readLink(fragment, { prefix: versionLinkPrefix, noun: 'version', limit: versionLimit, tooLarge: versionTooLarge, check: checkedVersion });
  if (read.problem !== undefined) return { problem: read.problem };
  const sizes = Object.entries(read.value.files).map(([path, text]) => ({ path, size: bytesIn(text) }));
  const largest = sizes.reduce((most, each) => (each.size > most.size ? each : most));
  if (largest.size > learnerFileLimit) {
    return { problem: `The version in this link holds ${largest.path}, ${withDigitGroups(largest.size)} bytes, ${ruleTooLarge}` };
  }
  const total = sizes.reduce((sum, { size }) => sum + size, 0);
  if (total > versionLimit) return { problem: `The version in this link is ${withDigitGroups(total)} bytes, ${versionTooLarge}` };
  return { version: read.value };
}

/**
 * What is kept of the exercises: which passed, and the learner's last
 * answer to each, by exerciseKey (core/exercises.js).
 * @typedef {{ passed: { [key: string]: boolean }, answers: { [key: string]: string } }} ExerciseWork
 */

/** The fragment's name for an exercise: #exercise=... */
export const exerciseLinkPrefix = '#exercise=';

const exercisesKey = 'exchange-sort-demos:exercises';

// A map of names to values that each pass check, or null.
const mapOf = (value, check) => (value && typeof value === 'object' && !Array.isArray(value)
  && Object.values(value).every(check) ? { ...value } : null);

/**
 * What is kept of the exercises; nothing passed and no answer where
 * nothing is, or it cannot be read.
 * @param {Store | null} storage
 * @returns {ExerciseWork}
 */
export function keptExercises(storage) {
  const kept = readKept(storage, exercisesKey, (value) => {
    const passed = mapOf(value?.passed, (each) => typeof each === 'boolean');
    const answers = mapOf(value?.answers, (each) => typeof each === 'string');
    return passed && answers ? { passed, answers } : null;
  });
  return kept ?? { passed: {}, answers: {} };
}

/**
 * Keeps what is kept of the exercises; says false where the storage refused it.
 * @param {Store | null} storage
 * @param {ExerciseWork} work
 */
export function keepExercises(storage, work) {
  return writeKept(storage, exercisesKey, work);
}

/**
 * The fragment of a link that holds the whole exercise, its reference
 * too, compressed.
 * @param {import('./exercises.js').Exercise} exercise
 */
export function exerciseLink(exercise) {
  return linkOf(exerciseLinkPrefix, exercise);
}

/**
 * The exercise that a link's fragment holds, read as every exercise is
 * (core/exercises.js): { exercise }, { problem } where it holds one that
 * cannot be read, or null where it holds none.
 * @param {string} fragment the address's hash, "#exercise=..."
 * @param {{ [program: string]: string[] }} sources the site's sources.json
 * @returns {Promise<{ exercise: import('./exercises.js').Exercise } | { problem: string } | null>}
 */
export async function exerciseOfLink(fragment, sources) {
  if (!fragment.startsWith(exerciseLinkPrefix)) return null;
  const read = await readLink(fragment, {
    prefix: exerciseLinkPrefix, noun: 'exercise', limit: exerciseLimit,
    tooLarge: `more than the ${withDigitGroups(exerciseLimit)} bytes that an exercise may hold: nothing was changed.`,
    check: (value) => value,
  });
  if (read.problem !== undefined) return { problem: read.problem };
  const exercise = readExercise(JSON.stringify(read.value), sources);
  return exercise.exercise ? { exercise: exercise.exercise } : { problem: exercise.problem };
}
