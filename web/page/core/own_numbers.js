// The learner's own numbers as typed: 2 to 20 integers of 32 bits,
// separated by spaces or commas. Gives { values } or { error }, the one
// message to show beside the field.

const ownLimits = { fewest: 2, most: 20, low: -2147483648, high: 2147483647 };

/**
 * @param {string} text
 * @returns {{ values: number[], error?: undefined } | { error: string, values?: undefined }}
 */
export function parseOwnNumbers(text) {
  const words = text.split(/[\s,]+/).filter((word) => word !== '');
  const range = `${ownLimits.fewest} to ${ownLimits.most} integers`;
  if (words.length === 0) return { error: `Type ${range}, separated by spaces or commas.` };
  const notInteger = words.find((word) => !/^[-+]?\d+$/.test(word));
  if (notInteger !== undefined) {
    return { error: `“${notInteger}” is not an integer: type whole numbers such as 12 or -7, separated by spaces or commas.` };
  }
  const outside = words.find((word) => Number(word) < ownLimits.low || Number(word) > ownLimits.high);
  if (outside !== undefined) {
    return { error: `${outside} does not fit in 32 bits: each value must be from ${ownLimits.low} to ${ownLimits.high}.` };
  }
  if (words.length < ownLimits.fewest) return { error: `One value is too few: type ${range}.` };
  if (words.length > ownLimits.most) return { error: `${words.length} values are too many: type ${range}.` };
  return { values: words.map(Number) };
}

// The program's own ten numbers, as its header gives them
// (sample_data{2, 6, ...}), or null where the text holds none.
/**
 * @param {string} headerText
 * @returns {number[] | null}
 */
export function sampleDataIn(headerText) {
  const found = /sample_data\s*\{([^}]*)\}/.exec(headerText);
  return found ? found[1].split(',').map((word) => Number(word.trim())) : null;
}
