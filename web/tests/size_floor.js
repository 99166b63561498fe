// The benchmark's verdict on size: each program, with gzip, may be at most
// a few percent above its floor (the same program linked without Asyncify).
// How far above its floor a program may be, in percent.
export const goal = 5;

export function percentAbove(size, floor) {
  // A percentage of NaN is never above the goal: a file that weighed
  // nothing, or was not weighed, would pass.
  if (!(floor > 0) || !(size > 0)) throw new Error(`no size to weigh: ${size} bytes beside a floor of ${floor}`);
  return (100 * (size - floor)) / floor;
}

// Of [{ name, size, floor }], those more than limit % above their floor,
// each with a line that gives its three figures.
export function overTheFloor(programs, limit = goal) {
  return programs
    .map((program) => ({ ...program, above: percentAbove(program.size, program.floor) }))
    .filter((program) => program.above > limit)
    .map((program) => ({
      ...program,
      line: `${program.name}: ${program.size} bytes with gzip, ${program.above.toFixed(2)} % above its floor of`
        + ` ${program.floor} bytes; the goal is at most ${limit} %`,
    }));
}
