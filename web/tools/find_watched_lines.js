// Finds, in the sources that the web build compiles, the lines that the
// sort and menu views mark as a program runs: the call through the function
// pointer, the line of each function it can reach, and the exchange. Reading
// them from the sources at build time keeps the page right when a line moves.
//
//   node find_watched_lines.js SOURCE_DIR OUTPUT.json
import fs from 'node:fs';
import path from 'node:path';

// The body of the function defined as `name(` at the start of a line in
// file: its lines, each with its number, up to the closing brace in column 0.
function functionBody(sourceDir, file, name) {
  const lines = fs.readFileSync(path.join(sourceDir, file), 'utf8').split('\n');
  const header = new RegExp(`^\\S.*\\b${name.replace(/[^\w]/g, '\\$&')}\\(`);
  const start = lines.findIndex((line) => header.test(line) && !line.trimEnd().endsWith(';'));
  if (start < 0) throw new Error(`${file}: no definition of ${name}`);
  const end = lines.findIndex((line, index) => index > start && line.startsWith('}'));
  return lines.slice(start, end + 1).map((text, offset) => ({ text, line: start + offset + 1 }));
}

// The one line of the body of name in file that holds each of the texts.
function lineOf(sourceDir, file, name, ...texts) {
  const found = functionBody(sourceDir, file, name).filter(({ text }) => texts.every((part) => text.includes(part)));
  if (found.length !== 1) {
    throw new Error(`${file}: ${found.length} lines of ${name} hold ${texts.join(' and ')}, not one`);
  }
  return { file, line: found[0].line };
}

function watchedLines(sourceDir) {
  const sort = 'sorting/exchange_sort.cpp';
  const menu = 'menu/action_table_menu.cpp';
  return {
    Fixed_Order: {
      compare: lineOf(sourceDir, sort, 'exchange_sort_growing', 'if (', 'data[j]'),
      exchange: lineOf(sourceDir, sort, 'exchange_sort_growing', 'exchange_cells('),
    },
    Chosen_Order: {
      call: lineOf(sourceDir, sort, 'exchange_sort', 'rule(data[j]'),
      exchange: lineOf(sourceDir, sort, 'exchange_sort', 'exchange_cells('),
      rules: {
        growing_rule: lineOf(sourceDir, sort, 'growing_rule', 'return'),
        decreasing_rule: lineOf(sourceDir, sort, 'decreasing_rule', 'return'),
      },
    },
    Action_Table_Menu: {
      call: lineOf(sourceDir, menu, 'main', 'menu_actions[', '](menu_choice)'),
      actions: Object.fromEntries([1, 2, 3].map((number) => [`menu_action_${number}`,
        lineOf(sourceDir, menu, `menu_action_${number}`, 'std::cout')])),
    },
  };
}

const [sourceDir, output] = process.argv.slice(2);
if (!sourceDir || !output) {
  console.error('usage: node find_watched_lines.js SOURCE_DIR OUTPUT.json');
  process.exit(2);
}
try {
  fs.writeFileSync(output, `${JSON.stringify(watchedLines(sourceDir), null, 2)}\n`);
} catch (error) {
  console.error(`find_watched_lines.js: ${error.message}`);
  process.exit(1);
}
