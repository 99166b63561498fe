// Whole numbers as the page writes them, in groups of three digits
// ("65,536"). Number's toLocaleString('en') writes the same, but its first
// call loads the engine's locale data: 9 to 19 ms in Chromium here, at the
// page's start, which a phone's slower CPU makes a long task.

/**
 * The whole number with a comma between each group of three digits.
 * @param {number} count a whole number
 * @returns {string}
 */
export function withDigitGroups(count) {
  return String(count).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}
