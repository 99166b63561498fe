// Where the player goes on each move, and which moves are open, as plain
// functions of the step shown (index, 0 before the first call), the number
// of steps and the steps that begin a pass: the player's buttons and keys
// only name a move.

// The key that makes each move while the player has the focus.
export const moveKeys = {
  ArrowRight: 'stepForward',
  ArrowLeft: 'stepBack',
  Home: 'toStart',
  End: 'toEnd',
  PageDown: 'nextPass',
  PageUp: 'previousPass',
};

// The start of the pass that index is in, or of the pass before when index
// is a pass's first step; 0 from the first pass.
function previousPassStart(index, starts) {
  const earlier = starts.filter((start) => start < index);
  return earlier.length ? earlier[earlier.length - 1] : 0;
}

function nextPassStart(index, total, starts) {
  return starts.find((start) => start > index) ?? total;
}

// The step that a move leads to from index, kept within 0 and total.
export function moveTarget(name, index, total, starts) {
  const targets = {
    toStart: () => 0,
    previousPass: () => previousPassStart(index, starts),
    stepBack: () => index - 1,
    stepForward: () => index + 1,
    nextPass: () => nextPassStart(index, total, starts),
    toEnd: () => total,
  };
  return Math.max(0, Math.min(total, targets[name]()));
}

// Whether each move is closed at index: a move that leads nowhere new;
// and playing, which a recording of no step has nothing to play of.
export function closedMoves(index, total, starts) {
  const atStart = index === 0;
  const atEnd = index === total;
  return {
    toStart: atStart,
    previousPass: atStart,
    stepBack: atStart,
    stepForward: atEnd,
    nextPass: starts.length === 0 || index >= starts[starts.length - 1],
    toEnd: atEnd,
    play: total === 0,
  };
}
