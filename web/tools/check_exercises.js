// Reads every exercise in EXERCISES_DIR (web/exercises/) as the page reads
// one (page/core/exercises.js), checks it on the built site as the page
// checks an answer, and writes them, in the order of their file names, to
// SITE_DIR/exercises.json (or OUTPUT). An exercise that cannot be read, whose reference
// does not pass its own check, or whose starting code does not compile is
// refused, with its file's name, and nothing is written.
//
//   node check_exercises.js EXERCISES_DIR SITE_DIR [OUTPUT]
import fs from 'node:fs';
import path from 'node:path';
import { readExercise } from '../page/core/exercises.js';
import { nodeExerciseCheck } from './exercise_checker.js';

const [exercisesDir, siteDir, output = path.join(siteDir ?? '', 'exercises.json')] = process.argv.slice(2);
if (!exercisesDir || !siteDir) {
  console.error('usage: node check_exercises.js EXERCISES_DIR SITE_DIR [OUTPUT]');
  process.exit(2);
}
const { check, sources } = nodeExerciseCheck(siteDir);
const names = fs.readdirSync(exercisesDir).filter((name) => name.endsWith('.json')).sort();
const refuse = (name, why) => {
  console.error(`check_exercises.js: ${name} is refused: ${why}`);
  process.exit(1);
};
const exercises = [];
for (const name of names) {
  const read = readExercise(fs.readFileSync(path.join(exercisesDir, name), 'utf8'), sources, name);
  if (!read.exercise) refuse(name, read.problem);
  const { exercise } = read;
  const reference = await check(exercise, exercise.reference, () => {});
  if (!reference.passed) refuse(name, `its reference does not pass its own check. ${reference.said}`);
  const start = await check(exercise, exercise.start, () => {});
  if (start.compiled?.errors?.length || start.compiled?.problem || start.version) {
    refuse(name, `its starting code does not compile. ${start.said}`);
  }
  exercises.push(exercise);
}
fs.writeFileSync(output, `${JSON.stringify(exercises)}\n`);
