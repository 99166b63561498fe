// The built site, read from disk under node in the shape that the page's
// core takes its files in (web/page/core/site_files.js), so that the node
// tests run the core's own use cases on the programs of the build. A
// program's factory is loaded as the CommonJS script it is.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { siteDir } from './site_server.js';

const require = createRequire(import.meta.url);

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const pageDir = path.join(webDir, 'page');

// A module of the page, by its path under web/page/ ('core/recording.js').
export const pageModule = (name) => import(path.join(pageDir, name));

// The pinned Clang and LLD, as the page runs them.
export const pinnedToolchain = () => import(path.join(webDir, 'node_modules', '@yowasp', 'clang', 'gen', 'bundle.js'));

// What the version compiler takes from the site's build: the toolchain, the
// object of each of the site's files, and the rule guard's object.
export function siteVersionParts() {
  return {
    toolchain: pinnedToolchain,
    originalObject: async (file) => new Uint8Array(fs.readFileSync(path.join(siteDir, 'versions', file.replace(/\.cpp$/, '.o')))),
    guardObject: new Uint8Array(fs.readFileSync(path.join(siteDir, 'rule_guard.o'))),
  };
}

// Each instance of an Emscripten program listens to the process, under node.
process.setMaxListeners(64);

/**
 * The site's files from dir; where replaced names a path, its bytes are
 * those (or, where null, the file is not found), as a host that lost or
 * broke a file would serve it.
 * @param {{ dir?: string, replaced?: { [file: string]: Buffer | null } }} [options]
 */
export function builtSiteFiles({ dir = siteDir, replaced = {} } = {}) {
  const read = (file) => {
    if (Object.hasOwn(replaced, file)) {
      if (replaced[file] === null) return Promise.reject(new Error(`${file} could not be loaded (404)`));
      return Promise.resolve(replaced[file]);
    }
    return fs.promises.readFile(path.join(dir, file));
  };
  return {
    text: async (file) => (await read(file)).toString('utf8'),
    json: async (file) => JSON.parse((await read(file)).toString('utf8')),
    bytes: async (file) => new Uint8Array(await read(file)),
    wasm: async (file) => WebAssembly.compile(await read(file)),
    allInPage: () => false,
    programFactory: async (name) => require(path.join(dir, `${name}.js`)),
  };
}

/** The site's programs, as the page makes them, from the built site. */
export async function builtPrograms(options) {
  const { createPrograms } = await pageModule('core/programs.js');
  assertBuilt();
  return createPrograms(builtSiteFiles(options));
}

export function assertBuilt() {
  if (!fs.existsSync(path.join(siteDir, 'Chosen_Order.wasm'))) {
    throw new Error(`${siteDir} holds no programs: build them first (cmake --workflow --preset web)`);
  }
}

// Each watched line of the build, by program.
export function watchedLines() {
  return JSON.parse(fs.readFileSync(path.join(siteDir, 'watched_lines.json'), 'utf8'));
}
