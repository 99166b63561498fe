// What of a learner's version the person has already seen: each run of it
// starts afresh on all the input typed so far, and writes again what the
// runs before it wrote. Only what goes beyond is new; a run that does not
// begin with what was shown did not behave the same twice, and is stopped.
// No DOM: it runs in the page, in the Worker and under node.

/**
 * Keeps what was shown of each stream, and tells, write by write, what of
 * each run is new.
 */
export function createReplay() {
  const shown = { 1: createByteStore(), 2: createByteStore() };
  /** @type {{ [fd: number]: number }} */
  let repeated = { 1: 0, 2: 0 };

  return {
    /** A run begins: it is to write again what was shown. */
    startRun() { repeated = { 1: 0, 2: 0 }; },
    /**
     * The part of a write that is new, which is then shown; null where the
     * write differs from what was shown.
     * @param {number} fd 1 or 2
     * @param {Uint8Array} bytes
     * @returns {Uint8Array | null}
     */
    write(fd, bytes) {
      const old = shown[fd].bytes;
      const again = Math.min(bytes.length, old.length - repeated[fd]);
      for (let at = 0; at < again; at++) {
        if (bytes[at] !== old[repeated[fd] + at]) return null;
      }
      repeated[fd] += again;
      const fresh = bytes.subarray(again);
      if (fresh.length) {
        shown[fd].append(fresh);
        repeated[fd] = shown[fd].bytes.length;
      }
      return fresh;
    },
    /**
     * Whether the run, as it ended or waited, wrote again all that was
     * shown: one that wrote less ended or waited earlier than before.
     */
    endRun: () => repeated[1] === shown[1].bytes.length && repeated[2] === shown[2].bytes.length,
    /**
     * All that was shown of a stream.
     * @param {number} fd 1 or 2
     */
    shown: (fd) => shown[fd].bytes,
  };
}

// Bytes that grow at their end, their room doubled as it runs out, so
// that a program's many small writes are not copied again at each one.
function createByteStore() {
  let room = new Uint8Array(256);
  let length = 0;
  return {
    get bytes() { return room.subarray(0, length); },
    append(more) {
      if (length + more.length > room.length) {
        const larger = new Uint8Array(Math.max(room.length * 2, length + more.length));
        larger.set(room.subarray(0, length));
        room = larger;
      }
      room.set(more, length);
      length += more.length;
    },
  };
}
