// What an exercise is, and the one place where one is read: a teacher's
// task, the file the learner edits and the code they start from, the sets
// it is run on, a reference answer, and what of the learner's run must
// agree with the reference's. The shipped ones come from web/exercises/,
// a teacher's own from a link; both are read here, so that what is
// refused is refused alike. No DOM: it runs in the page, in the learner's
// Worker, in the build and under node.
import { learnerFile, learnerFileLimit } from './learner_rule_words.js';
import { catalogued, plainName } from './program_catalogue.js';
import { withDigitGroups } from './digit_groups.js';

/**
 * @typedef {'calls' | 'rows' | 'output'} Agreement what must agree: each call of the rule one by one
 *   (and the rows after the sort), the rows after the sort alone, or what a run wrote
 *
 * @typedef {object} Exercise
 * @property {string} title
 * @property {string} task a few sentences
 * @property {string} program the program whose part it belongs to
 * @property {string} file what the learner edits: the rule (learnerFile) or a source of the program
 * @property {string} start the code the learner starts from
 * @property {string} reference an answer that passes
 * @property {Agreement} agree
 * @property {(number[] | string)[]} sets numbers to sort, or, where the output must agree, the input a
 *   run is given
 * @property {string} [rule] for a sort's file: the program's rule its sort is handed
 * @property {'reference calls'} [limit] no more calls than the reference's
 */

/** The most bytes that an exercise's text may hold. */
export const exerciseLimit = 4 * learnerFileLimit;

/** The most sets that an exercise may run on. */
export const setLimit = 8;

const int32 = (value) => Number.isInteger(value) && value >= -2147483648 && value <= 2147483647;
const bytesIn = (text) => new TextEncoder().encode(text).length;
const isText = (value, most) => typeof value === 'string' && value.trim() !== '' && bytesIn(value) <= most;

// What is wrong with the exercise, in words that follow "it ...", or null.
function fault(exercise, sources) {
  if (!exercise || typeof exercise !== 'object' || Array.isArray(exercise)) return 'is not an object';
  for (const key of ['title', 'task']) {
    if (!isText(exercise[key], 4096)) return `has no ${key}, or one of more than 4,096 bytes`;
  }
  for (const key of ['start', 'reference']) {
    if (!isText(exercise[key], learnerFileLimit)) return `has no ${key} code, or one of more than ${withDigitGroups(learnerFileLimit)} bytes`;
  }
  const program = catalogued(exercise.program);
  if (!program || !Object.hasOwn(sources, exercise.program)) return `names a program that the site does not hold (${exercise.program})`;
  const { file, agree } = exercise;
  const isRule = file === learnerFile;
  if (!isRule && !sources[program.name].includes(file)) return `names a file that ${program.name} does not hold (${file})`;
  if (!['calls', 'rows', 'output'].includes(agree)) return 'says neither calls, rows nor output must agree';
  if (agree === 'output' && isRule) return 'asks for a run\'s output from a rule, which the page only sorts with';
  if (agree !== 'output' && program.view !== 'sort') return `asks for calls or rows of ${program.name}, which hands its sort no rule`;
  if (!isRule && agree !== 'output') {
    const rules = program.view === 'sort' ? program.rules.map(plainName) : [];
    if (!rules.includes(exercise.rule)) return `names no rule of ${program.name} to sort with (${rules.join(' or ')})`;
  }
  if (exercise.limit !== undefined && (exercise.limit !== 'reference calls' || agree === 'output')) {
    return 'has a limit other than "reference calls" on a sort';
  }
  const { sets } = exercise;
  if (!Array.isArray(sets) || !sets.length || sets.length > setLimit) return `has no sets, or more than ${setLimit}`;
  const setFault = agree === 'output'
    ? (set) => typeof set !== 'string' || bytesIn(set) > 4096
    : (set) => !Array.isArray(set) || set.length < 2 || set.length > 20 || !set.every(int32);
  if (sets.some(setFault)) {
    return agree === 'output' ? 'has a set that is not an input of at most 4,096 bytes'
      : 'has a set that is not 2 to 20 signed 32-bit integers';
  }
  return null;
}

/**
 * The exercise that text holds, as JSON: { exercise }, or { problem }, one
 * sentence that names it (where it has a title) and says why, and that
 * nothing was changed. sources is the site's sources.json: the files of
 * each program.
 * @param {string} text
 * @param {{ [program: string]: string[] }} sources
 * @param {string} [from] where it came from: "this link", "web/exercises/by_last_digit.json"
 * @returns {{ exercise: Exercise, problem?: undefined } | { problem: string, exercise?: undefined }}
 */
export function readExercise(text, sources, from = 'this link') {
  const refused = (why) => ({ problem: `The exercise in ${from} could not be read (it ${why}): nothing was changed.` });
  if (bytesIn(text) > exerciseLimit) return refused(`is more than the ${withDigitGroups(exerciseLimit)} bytes an exercise may hold`);
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return refused('is not JSON');
  }
  const why = fault(value, sources);
  if (why) return refused(why);
  /** @type {Exercise} */
  const exercise = {
    title: value.title, task: value.task, program: value.program, file: value.file,
    start: value.start, reference: value.reference, agree: value.agree,
    sets: value.sets.map((set) => (typeof set === 'string' ? set : [...set])),
  };
  if (value.rule !== undefined && value.file !== learnerFile) exercise.rule = value.rule;
  if (value.limit !== undefined) exercise.limit = value.limit;
  return { exercise };
}

/**
 * The exercises of a program, in the order given.
 * @param {Exercise[]} exercises
 * @param {string} program
 */
export const exercisesOf = (exercises, program) => exercises.filter((exercise) => exercise.program === program);

/**
 * A name that stays one exercise's across reloads: its program and title.
 * @param {Exercise} exercise
 */
export const exerciseKey = (exercise) => `${exercise.program}/${exercise.title}`;
