// A learner's version as its console runs it: the input typed so far, and
// a run from the start on all of it each time more is typed or the input
// is ended, of which only what goes beyond what was shown is handed on
// (core/version_replay.js). No DOM: it runs in the learner's Worker, and
// under node in the tests and the launcher.
import { createReplay } from '../core/version_replay.js';
import { outputLimit, runVersion } from './version_run.js';

/**
 * How a run of the session ended: waiting for more input, exited with its
 * status, or stopped, and why.
 * @typedef {{ waiting: boolean, exitStatus: number | null, stop: import('./version_run.js').VersionStop | null,
 *   recording: import('../core/recording.js').Recording | null, seen: number }} SessionRun
 *   seen: the calls through the entries watched, whether or not they could be recorded
 *
 * What watches each run from its start, and tells what it recorded: the
 * page's recorder (core/call_recorder.js).
 * @typedef {import('../core/programs.js').RunWatch & { recording: (output: string, exitStatus: number | null) =>
 *   import('../core/recording.js').Recording | null, seen: () => number }} SessionWatch
 */

/**
 * @param {WebAssembly.Module} module the version, as version_compiler.js made it
 * @param {{ names: Map<number, string>, sources: { [path: string]: string },
 *   codeLines?: import('./stop_place.js').CodeLines,
 *   output: (fd: number, bytes: Uint8Array) => number, limit?: number, watch?: () => SessionWatch }} parts
 *   codeLines: the version's lines, as version_compiler.js read them, for where a run stops;
 *   output hears what is new of each write, and answers its WASI errno (0 where written); limit is
 *   the most new bytes one run may write (outputLimit where not given); watch makes what watches a run
 */
export function createVersionSession(module, { names, sources, codeLines, output, limit = outputLimit, watch }) {
  const replay = createReplay();
  let input = new Uint8Array(0);
  let ended = false;

  /** @returns {SessionRun} */
  function run() {
    replay.startRun();
    let fresh = 0;
    const watching = watch?.();
    const ran = runVersion(module, {
      input,
      ended,
      names,
      sources,
      codeLines,
      watch: watching,
      write(fd, bytes) {
        const beyond = replay.write(fd, bytes);
        if (beyond === null) return 'differs';
        fresh += beyond.length;
        if (fresh > limit) return 'full';
        return beyond.length ? output(fd, beyond) : 0;
      },
    });
    // Each run records from the start: the latest has every call so far.
    const recording = watching ? watching.recording(new TextDecoder().decode(replay.shown(1)), ran.exitStatus) : null;
    const seen = watching ? watching.seen() : 0;
    if (!ran.stop && !replay.endRun()) {
      const stop = { kind: /** @type {const} */ ('differs'), words: 'it stopped earlier than it did before on the same input' };
      return { ...ran, waiting: false, exitStatus: null, stop, recording, seen };
    }
    return { ...ran, recording, seen };
  }

  return {
    /** Runs the version from its start on the input so far. */
    run,
    /**
     * Adds bytes to the input, and runs the version again.
     * @param {Uint8Array} bytes
     */
    send(bytes) {
      const joined = new Uint8Array(input.length + bytes.length);
      joined.set(input);
      joined.set(bytes, input.length);
      input = joined;
      return run();
    },
    /**
     * Adds bytes, the last there are, and runs the version again.
     * @param {Uint8Array} bytes
     */
    end(bytes) {
      ended = true;
      return this.send(bytes);
    },
  };
}
