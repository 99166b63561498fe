// The web build's exports, read from the compiled objects by
// web/tools/exported_symbols.js with the nm that the build found: run on the
// web build's own objects, and on a small object whose exchange_sort has
// another type, which must stop the build with the signature named.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { webDir } from './built_site.js';
import { siteDir } from './site_server.js';

const buildDir = path.dirname(siteDir);
const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
const cached = (name) => new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(cache)?.[1];
const nm = cached('DEMOS_WEB_NM');
const compiler = cached('CMAKE_CXX_COMPILER');
const sortSignature = 'exchange_sort(int*, int, int (*)(int, int))';

const chosenOrderObjects = ['chosen_order.cpp.o', 'flush_standard_output.cpp.o']
  .map((file) => path.join(buildDir, 'sorting', 'CMakeFiles', 'Chosen_Order.dir', file));
const sortLibrary = path.join(buildDir, 'sorting', 'libexchange_sort.a');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'exported-symbols-'));
const otherSort = path.join(scratch, 'other_sort.o');
fs.writeFileSync(path.join(scratch, 'other_sort.cpp'),
  'void exchange_sort(int*, int, long (*)(int, int)) {}\nvoid exchange_sort(int*, int) {}\n');

function exportsOf(program, files) {
  const output = path.join(scratch, `${program}.exports.txt`);
  fs.rmSync(output, { force: true });
  const run = spawnSync(process.execPath, [path.join(webDir, 'tools', 'exported_symbols.js'), nm, program, output,
    '--symbol=_main', '--symbol=_exit', ...files], { encoding: 'utf8' });
  return { status: run.status, said: run.stderr, written: fs.existsSync(output) ? fs.readFileSync(output, 'utf8') : null };
}

test('each program exports main, exit and the symbol of each function the page calls, read from its objects', () => {
  assert.deepEqual(exportsOf('Chosen_Order', [...chosenOrderObjects, sortLibrary]),
    { status: 0, said: '', written: '_main\n_exit\n__Z13exchange_sortPiiPFiiiE\n' });
  assert.deepEqual(exportsOf('Fixed_Order', chosenOrderObjects), { status: 0, said: '', written: '_main\n_exit\n' });
});

test('a signature that no object defines is an error that names it, and nothing is written', () => {
  const compiled = spawnSync(compiler, ['-c', path.join(scratch, 'other_sort.cpp'), '-o', otherSort], { encoding: 'utf8' });
  assert.equal(compiled.status, 0, compiled.stderr);
  const cases = [
    ['without the sort\'s library', chosenOrderObjects],
    ['beside sorts of the same name and other types', [...chosenOrderObjects, otherSort]],
  ];
  for (const [name, files] of cases) {
    const { status, said, written } = exportsOf('Chosen_Order', files);
    assert.equal(status, 1, name);
    assert.equal(said, `exported_symbols.js: Chosen_Order: no compiled object defines ${sortSignature}\n`, name);
    assert.equal(written, null, name);
  }
});
