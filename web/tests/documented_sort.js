// The exchange sort as it is documented, for the tests to set what the page
// recorded against: n - 1 passes over every adjacent pair, the pair
// exchanged whenever the rule gives non-zero. Never taken from the page.
export const sampleData = [2, 6, 4, 8, 10, 12, 89, 68, 45, 37];
const rules = {
  growing_rule: (left, right) => (right < left ? 1 : 0),
  decreasing_rule: (left, right) => (right > left ? 1 : 0),
};

// Every step of the sort of values under the named rule, with its pass,
// position, call, exchange, rows and counts; rule, where given, is the rule
// of that name, as JavaScript.
export function expectedSort(values, ruleName, rule = rules[ruleName]) {
  const data = [...values];
  const steps = [];
  let exchanges = 0;
  for (let pass = 1; pass < data.length; pass++) {
    for (let position = 0; position < data.length - 1; position++) {
      const before = [...data];
      const [left, right] = [data[position], data[position + 1]];
      const result = rule(left, right);
      if (result !== 0) {
        [data[position], data[position + 1]] = [right, left];
      }
      const exchanged = result !== 0;
      if (exchanged) exchanges++;
      steps.push({ pass, position, left, right, result, exchanged, before, after: [...data],
        comparisons: steps.length + 1, exchanges });
    }
  }
  return { rule: ruleName, size: values.length, initial: [...values], final: data, steps };
}

// The steps of the sort edited to stop after a pass with no exchange, as a
// learner's version of it runs on values under the named rule: each with
// its pass, position, call, result and whether it exchanged.
export function earlyStoppingSteps(values, ruleName) {
  const data = [...values];
  const steps = [];
  for (let pass = 1; pass < data.length; pass++) {
    let exchanged = false;
    for (let position = 0; position < data.length - 1; position++) {
      const [left, right] = [data[position], data[position + 1]];
      const result = rules[ruleName](left, right);
      if (result !== 0) [data[position], data[position + 1]] = [right, left];
      exchanged ||= result !== 0;
      steps.push({ pass, position, left, right, result, exchanged: result !== 0 });
    }
    if (!exchanged) break;
  }
  return steps;
}

// The steps as the documented sort makes them: without the line of the
// learner's return that ran, which only the compiled rule can tell.
export function withoutReturnLines(steps) {
  return steps.map(({ returnLine, ...step }) => step);
}

// Learners' own numbers worth sorting: duplicates, negatives, a pair of
// equals, the ends of 32 bits, and the most values the page takes.
export const ownNumberCases = [
  { values: [3, -1, 3, 0, -1], rule: 'growing_rule' },
  { values: [3, -1, 3, 0, -1], rule: 'decreasing_rule' },
  { values: [7, 7], rule: 'growing_rule' },
  { values: [2147483647, -2147483648, 0], rule: 'growing_rule' },
  { values: Array.from({ length: 20 }, (_, index) => (index * 7919) % 23 - 11), rule: 'decreasing_rule' },
];
