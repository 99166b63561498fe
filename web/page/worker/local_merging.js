// Merges the locals of a linked function whose values are never needed at
// the same time into one local of their type, as the step meter copies the
// function's code. Clang at -O0 gives each temporary a local of its own: a
// loop body of 10,000 statements has 40,007 locals, and an engine's
// baseline compiler, which keeps the state of every local at every block,
// runs out of memory on it. Plain bytes in, plain data out.
//
// Each local's values are taken to be needed over one stretch of the
// code, from the write that a read sees to that read. Blocks and ifs only
// jump forward; a loop jumps back to its start, so a value read in a loop
// that may come from before the loop or an earlier turn is needed to the
// loop's end. A write is sure to come before a read when no block or if
// around the write ends before the read. Wherever that is not sure, the
// read may see the value that the function starts with, and the value is
// needed from the function's start. Parameters keep their places.
import { readUnsigned, writeUnsigned as uleb } from '../core/name_section.js';
import { afterInstruction } from './wasm_reader.js';

const localGet = 0x20;
const localSet = 0x21;
const localTee = 0x22;
// The most locals of a function that the pass reads (engines take 50,000).
const localsRead = 1_000_000;

// A heap of [end, slot], the smallest end on top.
function endHeap() {
  const items = [];
  const above = (a, b) => items[a][0] < items[b][0];
  const swap = (a, b) => { [items[a], items[b]] = [items[b], items[a]]; };
  return {
    get top() { return items[0]; },
    push(item) {
      items.push(item);
      for (let at = items.length - 1; at > 0 && above(at, (at - 1) >> 1); at = (at - 1) >> 1) swap(at, (at - 1) >> 1);
    },
    pop() {
      const last = items.pop();
      if (!items.length) return;
      items[0] = last;
      for (let at = 0; ;) {
        const left = 2 * at + 1;
        const smaller = left + 1 < items.length && above(left + 1, left) ? left + 1 : left;
        if (smaller >= items.length || !above(smaller, at)) return;
        swap(at, smaller);
        at = smaller;
      }
    },
  };
}

// The blocks, ifs and loops open at each point of a body, each by the
// offset of the instruction that opens it (an else by its own) less
// codeStart, plus one: the body itself is 0. scope: the innermost that is
// not a loop, where a write is sure to come before what follows it.
function constructsOf(codeStart, end) {
  const open = new Uint8Array(end - codeStart + 1);
  const loopEnds = new Int32Array(end - codeStart + 1);
  open[0] = 1;
  /** @type {{ id: number, loop: boolean }[]} */
  const stack = [];
  const openLoops = [];
  const tracked = {
    open,
    loopEnds,
    scope: 0,
    /** @param {number} opcode @param {number} at */
    seen(opcode, at) {
      const id = at - codeStart + 1;
      if (opcode === 0x02 || opcode === 0x03 || opcode === 0x04) {
        stack.push({ id, loop: opcode === 0x03 });
        open[id] = 1;
        if (opcode === 0x03) openLoops.push(id);
        else tracked.scope = id;
      } else if (opcode === 0x05 && stack.length) {
        open[stack[stack.length - 1].id] = 0;
        stack[stack.length - 1] = { id, loop: false };
        open[id] = 1;
        tracked.scope = id;
      } else if (opcode === 0x0b && stack.length) {
        const closed = /** @type {{ id: number, loop: boolean }} */ (stack.pop());
        open[closed.id] = 0;
        if (closed.loop) {
          openLoops.pop();
          loopEnds[closed.id] = at;
        } else {
          tracked.scope = stack.findLast((each) => !each.loop)?.id ?? 0;
        }
      }
    },
    /** The outermost open loop that opened after offset (null: any), or -1. @param {number | null} offset */
    outermostLoopAfter(offset) {
      const after = offset === null ? -1 : offset - codeStart + 1;
      let low = 0;
      let high = openLoops.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (openLoops[middle] > after) high = middle;
        else low = middle + 1;
      }
      return low < openLoops.length ? openLoops[low] : -1;
    },
  };
  return tracked;
}

// Each local's reads and writes, as they come: starts and ends, the
// stretch over which its values are needed, by local.
function localUses(codeStart, constructs, localCount) {
  const starts = new Float64Array(localCount).fill(-1);
  const ends = new Float64Array(localCount).fill(-1);
  // The writes that a later read may see first, by local: [offset, scope], innermost last.
  /** @type {[number, number][][]} */
  const writes = new Array(localCount);
  // The outermost loop over which each local's values are needed.
  const loopOf = new Float64Array(localCount).fill(-1);
  const nearestWrite = (local) => {
    const stack = writes[local] ?? (writes[local] = []);
    while (stack.length && !constructs.open[stack[stack.length - 1][1]]) stack.pop();
    return stack;
  };
  return {
    starts,
    ends,
    /** @param {number} local @param {number} at @param {boolean} reads */
    seen(local, at, reads) {
      if (starts[local] < 0) starts[local] = at;
      ends[local] = at;
      const stack = nearestWrite(local);
      if (!reads) {
        const { scope } = constructs;
        if (stack.length && stack[stack.length - 1][1] === scope) stack[stack.length - 1] = [at, scope];
        else stack.push([at, scope]);
        return;
      }
      const written = stack.length ? stack[stack.length - 1][0] : null;
      if (written === null) starts[local] = codeStart;
      const loop = constructs.outermostLoopAfter(written);
      const kept = loopOf[local];
      // An open loop kept is this one or holds it; a closed one ended before this one will.
      if (loop >= 0 && (kept < 0 || !constructs.open[kept] || loop < kept)) loopOf[local] = loop;
    },
    finish() {
      for (let local = 0; local < localCount; local++) {
        if (loopOf[local] >= 0) ends[local] = Math.max(ends[local], constructs.loopEnds[loopOf[local]]);
      }
    },
  };
}

/**
 * The stretch of code over which each local's values are needed, as
 * offsets into bytes, or null where the code holds an instruction that
 * the pass does not know.
 * @param {Uint8Array} bytes
 * @param {number} codeStart the offset of the body's first instruction
 * @param {number} end the offset after the body
 * @param {number} parameterCount
 * @param {number} localCount parameters and locals
 * @returns {{ starts: Float64Array, ends: Float64Array } | null} -1 where a local is never named
 */
function neededStretches(bytes, codeStart, end, parameterCount, localCount) {
  const constructs = constructsOf(codeStart, end);
  const uses = localUses(codeStart, constructs, localCount);
  for (let offset = codeStart; offset < end;) {
    const at = offset;
    const opcode = bytes[offset++];
    const next = afterInstruction(bytes, opcode, offset);
    if (next < 0) return null;
    if (opcode === localGet || opcode === localSet || opcode === localTee) {
      const local = readUnsigned(bytes, offset).value;
      if (local >= localCount) return null;
      if (local >= parameterCount) uses.seen(local, at, opcode === localGet);
    } else {
      constructs.seen(opcode, at);
    }
    offset = next;
  }
  uses.finish();
  return { starts: uses.starts, ends: uses.ends };
}

/**
 * The locals of a function body, merged: their declarations, and the new
 * index of each local by its old one (parameters keep theirs; a local
 * never named has none). Null where the body holds an instruction that
 * the pass does not know, which keeps its locals as they are.
 * @param {Uint8Array} bytes a module
 * @param {number} start the offset of the body's local declarations, after its size
 * @param {number} end the offset after the body
 * @param {number} parameterCount
 * @returns {{ declarations: number[], indexOf: Int32Array, localCount: number, codeStart: number } | null}
 *   declarations: the bytes of the body's vector of locals; localCount: the locals it declares
 */
export function mergedLocals(bytes, start, end, parameterCount) {
  let { value: groups, offset } = readUnsigned(bytes, start);
  /** @type {number[]} */
  const types = [];
  for (; groups > 0; groups--) {
    const count = readUnsigned(bytes, offset);
    // Twenty times what an engine takes in a function: kept as declared, for the engine to refuse.
    if (types.length + count.value > localsRead) return null;
    for (let each = 0; each < count.value; each++) types.push(bytes[count.offset]);
    offset = count.offset + 1;
  }
  const codeStart = offset;
  const localCount = parameterCount + types.length;
  const needed = neededStretches(bytes, codeStart, end, parameterCount, localCount);
  if (!needed) return null;
  const { starts, ends } = needed;
  const named = [];
  for (let local = parameterCount; local < localCount; local++) if (starts[local] >= 0) named.push(local);
  named.sort((a, b) => starts[a] - starts[b] || a - b);
  // Linear scan: a local takes a slot of its type whose last value is no longer needed.
  const slotOf = new Int32Array(localCount).fill(-1);
  /** @type {number[]} */
  const slotTypes = [];
  /** @type {Map<number, number[]>} */
  const free = new Map();
  const busy = endHeap();
  for (const local of named) {
    while (busy.top && busy.top[0] < starts[local]) {
      const slot = busy.top[1];
      busy.pop();
      const ofType = free.get(slotTypes[slot]) ?? [];
      ofType.push(slot);
      free.set(slotTypes[slot], ofType);
    }
    const type = types[local - parameterCount];
    let slot = free.get(type)?.pop();
    if (slot === undefined) {
      slot = slotTypes.length;
      slotTypes.push(type);
    }
    slotOf[local] = slot;
    busy.push([ends[local], slot]);
  }
  // Slots of one type side by side, each type in the order it first came.
  const typeOrder = [...new Set(slotTypes)];
  const placeOf = new Int32Array(slotTypes.length);
  const declarations = [...uleb(typeOrder.length)];
  let place = parameterCount;
  for (const type of typeOrder) {
    const count = slotTypes.reduce((sum, each, slot) => {
      if (each !== type) return sum;
      placeOf[slot] = place++;
      return sum + 1;
    }, 0);
    declarations.push(...uleb(count), type);
  }
  const indexOf = new Int32Array(localCount).fill(-1);
  for (let local = 0; local < parameterCount; local++) indexOf[local] = local;
  for (const local of named) indexOf[local] = placeOf[slotOf[local]];
  return { declarations, indexOf, localCount: slotTypes.length, codeStart };
}

/**
 * The bytes of a local instruction's index, as long as its old one where
 * the new fits there (LEB128 may be padded), else as short as it can be.
 * @param {number} index
 * @param {number} length the old immediate's length in bytes
 */
export function localIndexBytes(index, length) {
  const shortest = uleb(index);
  if (shortest.length >= length) return shortest;
  const padded = [...shortest, ...Array(length - shortest.length).fill(0)];
  for (let at = 0; at < length - 1; at++) padded[at] |= 0x80;
  return padded;
}
