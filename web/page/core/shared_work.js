// The learner's work on a program's rule, kept and shared: kept in the
// browser's own storage across reloads (nothing leaves the machine), and
// shared as a link whose fragment holds it, compressed, so that the link
// alone brings it back anywhere the site is served. The storage and the
// address are handed in: no DOM, so that it runs in the page and under node.
import { learnerFileLimit } from './learner_rule_words.js';

/**
 * What is kept and shared of a program's rule: the learner's source, the
 * example it started from, and the numbers typed and chosen.
 * @typedef {{ source: string, example: number, numbers: string, sorted: 'own' | 'sample' }} RuleWork
 */

/** What of the browser's storage is used: where the page has none, null. */
/** @typedef {{ getItem: (key: string) => string | null, setItem: (key: string, value: string) => void }} Store */

/** The fragment's name for a rule: #rule=... */
export const linkPrefix = '#rule=';

const keyOf = (program) => `exchange-sort-demos:rule:${program}`;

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
 * The work kept for the program, or null where none is, or it cannot be read.
 * @param {Store | null} storage
 * @param {string} program
 * @returns {RuleWork | null}
 */
export function keptWork(storage, program) {
  try {
    const text = storage && storage.getItem(keyOf(program));
    return text ? checked(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

/**
 * Keeps the work for the program; says false where the storage refused it.
 * @param {Store | null} storage
 * @param {string} program
 * @param {RuleWork} work
 */
export function keepWork(storage, program, work) {
  try {
    if (!storage) return false;
    storage.setItem(keyOf(program), JSON.stringify(work));
    return true;
  } catch {
    return false;
  }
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

/**
 * The fragment of a link that holds the work, compressed.
 * @param {RuleWork} work
 */
export async function workLink(work) {
  const bytes = new TextEncoder().encode(JSON.stringify(work));
  return `${linkPrefix}${base64url(await through(new CompressionStream('deflate-raw'), bytes))}`;
}

/**
 * The work that a link's fragment holds: { work }, { problem } where it
 * holds one that cannot be read, or null where it holds none.
 * @param {string} fragment the address's hash, "#rule=..."
 * @returns {Promise<{ work: RuleWork } | { problem: string } | null>}
 */
export async function workOfLink(fragment) {
  if (!fragment.startsWith(linkPrefix)) return null;
  const tooLarge = `more than the ${learnerFileLimit.toLocaleString('en')} bytes that the editor takes: nothing was changed.`;
  let work;
  try {
    // The largest work the page writes: its source escaped in JSON, each byte in six at most.
    const bytes = await through(new DecompressionStream('deflate-raw'), fromBase64url(fragment.slice(linkPrefix.length)), 6 * learnerFileLimit + 4096);
    if (!bytes) return { problem: `The rule in this link is ${tooLarge}` };
    work = checked(JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes)));
  } catch (error) {
    return { problem: `The rule in this link could not be read (${error instanceof Error && error.message.startsWith('it ') ? error.message : 'it is not whole'}): nothing was changed.` };
  }
  if (!work) return { problem: 'The rule in this link could not be read (it holds no rule): nothing was changed.' };
  const size = new TextEncoder().encode(work.source).length;
  if (size > learnerFileLimit) {
    return { problem: `The rule in this link is ${size.toLocaleString('en')} bytes, ${tooLarge}` };
  }
  return { work };
}
