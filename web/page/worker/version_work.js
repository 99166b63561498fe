// What the learner's Worker does with a version of a program: compiles it
// (version_compiler.js) and keeps the one last compiled, running in its
// session (version_session.js), which each line the learner types runs
// again. No DOM: it runs in the learner's Worker, and under node in the
// tests.
import { watchRun } from '../core/call_recorder.js';
import { catalogued } from '../core/program_catalogue.js';
import { watchedLinesIn } from '../core/watched_lines.js';
import { functionNamesOf, sectionsOf } from './wasm_reader.js';
import { createVersionSession } from './version_session.js';

/**
 * What one run tells the page: the text it wrote that is new, by stream,
 * in order, and how it ended.
 * @typedef {{ output: { fd: number, text: string }[], waiting: boolean, exitStatus: number | null,
 *   stop: import('./version_run.js').VersionStop | null,
 *   recording: import('../core/recording.js').Recording | null, watched: boolean }} RunAnswer
 *   recording: what the page's recorder saw of the calls so far, where watched (the page knows the
 *   program)
 */

/**
 * @param {{ compiler: ReturnType<typeof import('./version_compiler.js').createVersionCompiler>,
 *   originalText: (path: string) => Promise<string> }} parts originalText resolves to a file as the
 *   site has it
 */
export function createVersionWork({ compiler, originalText }) {
  /** @type {{ session: ReturnType<typeof createVersionSession>, take: () => RunAnswer['output'], watched: boolean } | null} */
  let current = null;

  // A session whose output is gathered as text for the next answer, each
  // run watched by the page's recorder where the catalogue knows the program.
  function startSession(program, module, names, files) {
    const entry = catalogued(program);
    // The lines the views mark, as the version's files hold them.
    const lines = entry && watchedLinesIn(files, entry.lines);
    const decoders = { 1: new TextDecoder(), 2: new TextDecoder() };
    /** @type {RunAnswer['output']} */
    let output = [];
    const session = createVersionSession(module, {
      names,
      sources: files,
      watch: entry ? () => watchRun(entry, module, lines, () => {}, 'version') : undefined,
      output(fd, bytes) {
        const text = decoders[fd].decode(bytes, { stream: true });
        const last = output[output.length - 1];
        if (last && last.fd === fd) last.text += text;
        else if (text) output.push({ fd, text });
        return 0;
      },
    });
    const take = () => {
      const taken = output;
      output = [];
      return taken;
    };
    return { session, take, watched: Boolean(entry) };
  }

  /** @returns {RunAnswer} */
  const answerOf = (run, { take, watched }) => ({
    output: take(), waiting: run.waiting, exitStatus: run.exitStatus, stop: run.stop, recording: run.recording, watched,
  });

  return {
    /**
     * Compiles the version and, where it links, starts it: resolves to
     * { version } (what Clang said: errors, diagnostics, the files it
     * compiled, or a problem) and run, the first run's answer, or null.
     * @param {{ program: string, files: { [path: string]: string } }} request
     * @param {(progress: import('../core/progress_reports.js').ProgressReport) => void} onProgress
     */
    async compileAndStart({ program, files }, onProgress) {
      current = null;
      const paths = Object.keys(files);
      const texts = await Promise.all(paths.map((path) => originalText(path).catch(() => null)));
      const originals = Object.fromEntries(paths.flatMap((path, index) => (texts[index] === null ? [] : [[path, texts[index]]])));
      const compiled = await compiler.compile({ files, originals }, onProgress);
      const version = { ...compiled, wasm: undefined };
      if (!compiled.wasm) return { version, run: null };
      onProgress({ stage: 'run', done: 0, total: 1 });
      const module = await WebAssembly.compile(compiled.wasm);
      current = startSession(program, module, functionNamesOf(compiled.wasm, sectionsOf(compiled.wasm)), files);
      return { version, run: answerOf(current.session.run(), current) };
    },
    /**
     * Gives the running version more input (text), or its end too (ended):
     * resolves to the run's answer, or null where no version runs here.
     * @param {{ text: string, ended: boolean }} input
     * @returns {RunAnswer | null}
     */
    answer({ text, ended }) {
      if (!current) return null;
      const bytes = new TextEncoder().encode(text);
      const run = ended ? current.session.end(bytes) : current.session.send(bytes);
      const answered = answerOf(run, current);
      if (!run.waiting) current = null;
      return answered;
    },
  };
}
