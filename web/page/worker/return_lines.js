// Which `return` of the learner's rule ran: the IR that Clang makes of the
// learner's file is given, before each return of the rule, a store of that
// return's line into a global of the guard's (rule_guard.cpp), which the
// page reads after each call. At -O0 Clang makes every `return value;` a
// store of the value into the function's %retval and a branch to one
// shared `ret`, so it is the stores that tell the returns apart; a
// function with a single return has no %retval, and its `ret` tells.

/** The global of rule_guard.cpp that holds the line of the last return. */
export const returnLineGlobal = '__page_rule_return_line';

const location = /^(!\d+) = !DILocation\(line: (\d+)/;

/**
 * The IR with the line of each return of the function whose symbol is
 * given stored as it runs; the IR unchanged where that function is not in it.
 * @param {string} ir
 * @param {string} symbol
 */
export function markReturns(ir, symbol) {
  const lines = ir.split('\n');
  const lineOf = new Map(lines.flatMap((line) => {
    const found = location.exec(line);
    return found ? [[found[1], Number(found[2])]] : [];
  }));
  const quoted = /^[-\w.$]+$/.test(symbol) ? symbol : `"${[...new TextEncoder().encode(symbol)]
    .map((byte) => (byte < 0x80 && /[\w.$-]/.test(String.fromCharCode(byte)) ? String.fromCharCode(byte) : `\\${byte.toString(16).toUpperCase().padStart(2, '0')}`)).join('')}"`;
  const start = lines.findIndex((line) => line.startsWith('define ') && line.includes(`@${quoted}(`));
  if (start < 0) return ir;
  const end = lines.findIndex((line, index) => index > start && line === '}');
  const body = lines.slice(start + 1, end);
  const stores = body.some((line) => /^\s*store .*, ptr %retval,/.test(line));
  const returns = stores ? /^\s*store .*, ptr %retval,.*!dbg (!\d+)/ : /^\s*ret .*!dbg (!\d+)/;
  const marked = body.flatMap((line) => {
    const found = returns.exec(line);
    const at = found && lineOf.get(found[1]);
    return at ? [`  store volatile i32 ${at}, ptr @${returnLineGlobal}, align 4`, line] : [line];
  });
  return [...lines.slice(0, start + 1), ...marked, ...lines.slice(end), `@${returnLineGlobal} = external global i32, align 4`, ''].join('\n');
}
