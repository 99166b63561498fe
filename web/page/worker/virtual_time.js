// The clock of a learner's version, as its WASI imports give it: the time
// of the machine, advanced by every wait the version asked for. A wait
// (sleep, nanosleep, poll, a wait for the clock) returns at once with the
// version's time moved on, where the WASI shim would spin until the
// machine's time came: the Worker is never kept busy by waiting, and a loop
// that waits is stopped by the step budget like any other. No DOM: it runs
// in the learner's Worker, and under node in the tests.

const clock = { realtime: 0, monotonic: 1 };
const eventType = { clock: 0, fdRead: 1, fdWrite: 2 };
const errno = { success: 0, inval: 28 };
const absoluteTime = 1;
const subscriptionSize = 48;
const eventSize = 32;

/**
 * The machine's time on a clock, in nanoseconds, or null for a clock the
 * version cannot read.
 * @param {number} id
 */
function machineTime(id) {
  if (id === clock.realtime) return BigInt(Date.now()) * 1_000_000n;
  if (id === clock.monotonic) return BigInt(Math.round(performance.now() * 1e6));
  return null;
}

/**
 * The WASI imports with a clock that the version's waits move on:
 * clock_time_get and poll_oneoff replaced, the rest as given.
 * @param {{ [name: string]: Function }} imports the WASI shim's imports
 * @param {() => ArrayBuffer} memory the version's memory, as it stands
 * @returns {{ imports: { [name: string]: Function }, waited: () => bigint }} waited: the nanoseconds
 *   waited so far
 */
export function withVirtualTime(imports, memory) {
  let waited = 0n;
  const now = (id) => {
    const time = machineTime(id);
    return time === null ? null : time + waited;
  };
  return {
    waited: () => waited,
    imports: {
      ...imports,
      clock_time_get(id, precision, at) {
        const time = now(id);
        if (time === null) return errno.inval;
        new DataView(memory()).setBigUint64(at, time, true);
        return errno.success;
      },
      // Every stream is ready at once (a read that finds no input yet waits
      // as reads do); each clock is due as soon as the earliest of them is,
      // the version's time moved on to it.
      poll_oneoff(subscriptions, events, count, eventCount) {
        if (count === 0) return errno.inval;
        const view = new DataView(memory());
        const asked = Array.from({ length: count }, (unused, index) => {
          const at = subscriptions + index * subscriptionSize;
          const type = view.getUint8(at + 8);
          if (type !== eventType.clock) return { userdata: view.getBigUint64(at, true), type, due: 0n };
          const id = view.getUint32(at + 16, true);
          const timeout = view.getBigUint64(at + 24, true);
          const started = now(id);
          if (started === null) return { userdata: view.getBigUint64(at, true), type, due: null };
          const absolute = (view.getUint16(at + 40, true) & absoluteTime) !== 0;
          return { userdata: view.getBigUint64(at, true), type, due: (absolute ? timeout : started + timeout) - started };
        });
        const streamReady = asked.some((each) => each.type !== eventType.clock);
        const soonest = streamReady ? 0n : asked.reduce((least, each) => (each.due !== null && each.due < least ? each.due : least), 2n ** 64n);
        if (soonest > 0n && soonest < 2n ** 64n) waited += soonest;
        const answered = asked.filter((each) => (each.type === eventType.clock ? each.due === null || each.due <= soonest : true));
        answered.forEach((each, index) => {
          const at = events + index * eventSize;
          for (let byte = 0; byte < eventSize; byte += 4) view.setUint32(at + byte, 0, true);
          view.setBigUint64(at, each.userdata, true);
          view.setUint16(at + 8, each.due === null ? errno.inval : errno.success, true);
          view.setUint8(at + 10, each.type);
        });
        view.setUint32(eventCount, answered.length, true);
        return errno.success;
      },
    },
  };
}
