# Run by gdb (gdb -batch -x gdb_steps.py): steps a program from main to its
# end by gdb's `step`, and prints each stop in the program's own files as a
# line of JSON: every frame of those files, outermost first, with its
# function, file, line and the integer variables (and arrays of integers)
# in scope whose declaration's line lies above the frame's line. gdb steps
# through the libraries' headers too; their stops are left out.
#
#   gdb -batch -ex 'python root, input_file = "ROOT", "INPUT"' -x gdb_steps.py PROGRAM
import json
import os

import gdb

gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set print elements 0")


def own_file(symtab):
    if symtab is None:
        return None
    full = os.path.realpath(symtab.fullname())
    return os.path.relpath(full, root) if full.startswith(root + os.sep) else None


def number(value):
    kind = value.type.strip_typedefs()
    if kind.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_ENUM):
        return int(value)
    if kind.code == gdb.TYPE_CODE_ARRAY:
        low, high = kind.range()
        cells = [number(value[index]) for index in range(low, high + 1)]
        return None if any(cell is None for cell in cells) else cells
    if kind.code == gdb.TYPE_CODE_STRUCT and len(kind.fields()) == 1:
        return number(value[kind.fields()[0]])
    return None


def variables(frame, line):
    found = {}
    try:
        block = frame.block()
    except RuntimeError:
        return found
    while block is not None:
        for symbol in block:
            if not (symbol.is_argument or symbol.is_variable) or symbol.name in found:
                continue
            if symbol.addr_class == gdb.SYMBOL_LOC_STATIC:
                continue
            if not symbol.is_argument and symbol.line >= line:
                continue
            try:
                value = number(symbol.value(frame))
            except gdb.error:
                value = None
            if value is not None:
                found[symbol.name] = value
        if block.function is not None:
            break
        block = block.superblock
    return found


def stop():
    frames = []
    frame = gdb.newest_frame()
    while frame is not None:
        sal = frame.find_sal()
        path = own_file(sal.symtab)
        if path is not None and frame.function() is not None:
            name = frame.function().name.replace("(anonymous namespace)::", "")
            frames.append({"function": name.split("(")[0].split("::")[-1], "file": path,
                           "line": sal.line, "variables": variables(frame, sal.line)})
        frame = frame.older()
    frames.reverse()
    return frames


gdb.execute("break main")
gdb.execute(f"run < {input_file} > /dev/null 2>&1")
while True:
    # A step that stops in the libraries' code (their headers have lines) is
    # no stop of the program's own.
    newest = gdb.newest_frame()
    frames = stop() if own_file(newest.find_sal().symtab) is not None else []
    if frames:
        print("STOP " + json.dumps(frames), flush=True)
    try:
        gdb.execute("step", to_string=True)
    except gdb.error:
        break
    if not gdb.selected_inferior().pid:
        break
