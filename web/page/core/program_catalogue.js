// What each program of the site is, said once: the kind of view that shows
// its calls, the functions whose calls are watched, what the page calls in
// it, and where in its sources the views mark lines. The page takes it from
// here; so does the build (web/tools/), which keeps the watched names in
// each program's name section, exports what the page calls, and finds the
// marked lines in the sources. No other module names a program.

/**
 * A function as the WebAssembly name section spells it, which is how C++
 * prints it: "growing_rule(int, int)".
 * @typedef {string} FunctionSignature
 */

/**
 * A line that the build finds in a source: the one line of the body of
 * inFunction in file that holds every text of holding.
 * @typedef {{ file: string, inFunction: string, holding: string[] }} SoughtLine
 */

/**
 * @typedef {object} FixedProgram A sort with its comparison built in: no call leaves it.
 * @property {'fixed'} view
 * @property {{ compare: SoughtLine, exchange: SoughtLine }} lines
 *
 * @typedef {object} SortProgram A sort handed its rule as a function pointer.
 * @property {'sort'} view
 * @property {FunctionSignature[]} rules the rules that the program may hand to its sort
 * @property {FunctionSignature} sort exported, so that the page can call it itself; its first
 *   parameter points at the array, its second tells the array's cells
 * @property {{ call: SoughtLine, exchange: SoughtLine, takes: SoughtLine, rules: { [rule: string]: SoughtLine },
 *   passes: { [rule: string]: SoughtLine } }} lines the call through the pointer, the exchange, the
 *   parameter that holds the rule; each rule's return, and where main passes it to the sort
 *
 * @typedef {object} MenuProgram A loop that calls through a table of actions.
 * @property {'menu'} view
 * @property {FunctionSignature[]} actions the table's functions, by slot
 * @property {{ inFunction: string, variable: string, read: string }} table the function that holds the
 *   table as a local, the table's name, and the name of the local that holds the number read: where a
 *   version's debug information places them, the recorder reads them
 * @property {{ call: SoughtLine, loop: SoughtLine, actions: { [action: string]: SoughtLine } }} lines
 *
 * @typedef {FixedProgram | SortProgram | MenuProgram} CataloguedProgram
 * @typedef {CataloguedProgram & { name: string }} ProgramEntry
 */

const sortSource = 'sorting/exchange_sort.cpp';
const menuSource = 'menu/action_table_menu.cpp';

const inSort = (inFunction, ...holding) => ({ file: sortSource, inFunction, holding });
const inMenu = (inFunction, ...holding) => ({ file: menuSource, inFunction, holding });
const inChosen = (inFunction, ...holding) => ({ file: 'sorting/chosen_order.cpp', inFunction, holding });
const menuActions = [1, 2, 3].map((number) => `menu_action_${number}`);

/** @type {{ [name: string]: CataloguedProgram }} */
export const programCatalogue = {
  Fixed_Order: {
    view: 'fixed',
    lines: {
      compare: inSort('exchange_sort_growing', 'if (', 'data[j]'),
      exchange: inSort('exchange_sort_growing', 'exchange_cells('),
    },
  },
  Chosen_Order: {
    view: 'sort',
    rules: ['growing_rule(int, int)', 'decreasing_rule(int, int)'],
    sort: 'exchange_sort(int*, int, int (*)(int, int))',
    lines: {
      call: inSort('exchange_sort', 'rule(data[j]'),
      exchange: inSort('exchange_sort', 'exchange_cells('),
      takes: inSort('exchange_sort', 'order_rule rule)'),
      rules: {
        growing_rule: inSort('growing_rule', 'return'),
        decreasing_rule: inSort('decreasing_rule', 'return'),
      },
      passes: {
        growing_rule: inChosen('main', 'exchange_sort(', 'growing_rule)'),
        decreasing_rule: inChosen('main', 'exchange_sort(', 'decreasing_rule)'),
      },
    },
  },
  Action_Table_Menu: {
    view: 'menu',
    actions: menuActions.map((action) => `(anonymous namespace)::${action}(int)`),
    table: { inFunction: 'main', variable: 'menu_actions', read: 'menu_choice' },
    lines: {
      call: inMenu('main', 'menu_actions[', '](menu_choice)'),
      loop: inMenu('main', 'while (menu_choice'),
      actions: Object.fromEntries(menuActions.map((action) => [action, inMenu(action, 'std::cout')])),
    },
  },
};

// Emscripten's own functions, which the recorder calls in every program to
// find and make room on the program's stack.
const runtimeFunctions = ['stackSave', 'stackAlloc'];

/**
 * The program of that name, or null where the catalogue has none: a
 * program of the site that the catalogue does not know runs in its console,
 * and nothing of its calls is watched.
 * @param {string} name
 * @returns {ProgramEntry | null}
 */
export function catalogued(name) {
  return Object.hasOwn(programCatalogue, name) ? { name, ...programCatalogue[name] } : null;
}

/**
 * The program of that name, or an error that says there is none.
 * @param {string} name
 * @returns {ProgramEntry}
 */
export function programEntry(name) {
  const program = catalogued(name);
  if (!program) throw new Error(`The catalogue has no program called ${name}`);
  return program;
}

/**
 * The plain name of a function: "growing_rule" of "growing_rule(int, int)",
 * "menu_action_1" of "(anonymous namespace)::menu_action_1(int)".
 * @param {FunctionSignature} signature
 */
export function plainName(signature) {
  return signature.replace(/^\(anonymous namespace\)::/, '').replace(/\(.*$/, '');
}

/**
 * The functions the page calls in the program, besides main and exit.
 * @param {ProgramEntry} program
 * @returns {FunctionSignature[]}
 */
export function exportedFunctions(program) {
  return program.view === 'sort' ? [program.sort] : [];
}

/**
 * Every function whose name the build keeps in the program's name section.
 * @param {ProgramEntry} program
 * @returns {FunctionSignature[]}
 */
export function watchedFunctions(program) {
  let watched = [];
  if (program.view === 'sort') watched = [...program.rules, program.sort];
  if (program.view === 'menu') watched = program.actions;
  return [...watched, ...runtimeFunctions];
}
