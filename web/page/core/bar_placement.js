// Where the bar of each cell stands: on a line at zero, up for a positive
// value, down for a negative one, all on the scale of the largest distance
// between the values and zero.

/**
 * @typedef {{ low: number, range: number }} BarScale
 */

/**
 * @param {number[]} values
 * @returns {BarScale}
 */
export function scaleOf(values) {
  const low = Math.min(0, ...values);
  const high = Math.max(0, ...values);
  return { low, range: high - low || 1 };
}

/**
 * Where the bar of value stands in its area, in percent of the area's
 * height from the bottom: a negative bar hangs from the zero line.
 * @param {number} value
 * @param {BarScale} scale
 */
export function barPlacement(value, scale) {
  const zero = ((0 - scale.low) / scale.range) * 100;
  const height = (Math.abs(value) / scale.range) * 100;
  return { bottom: value < 0 ? zero - height : zero, height, negative: value < 0 };
}
