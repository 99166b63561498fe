// What the browser tests and the benchmark share: a static server for the
// built site on 127.0.0.1; Chromium, headless, is started by engines.js.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export { findChromium, launchChromium } from './engines.js';

export const siteDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'web', 'site');

// A .wasm served under another type cannot be compiled as it streams in.
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
};

// Serves dir on a free port of 127.0.0.1; resolves to { url, close() }.
// Each entry of extra (a path such as '/index.html', to a Buffer, or to a
// promise of one, which holds the answer back until it resolves) is served
// in place of the file of that name; an entry of null is not found.
// requested lists the path of every request, as it came.
export function serve(dir = siteDir, extra = {}) {
  const requested = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    requested.push(name);
    const wanted = name.endsWith('/') ? `${name}index.html` : name;
    const file = path.join(dir, wanted);
    if (!file.startsWith(dir + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    const reply = (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const type = types[path.extname(file)] || 'text/plain; charset=utf-8';
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(data);
    };
    if (Object.hasOwn(extra, wanted)) {
      Promise.resolve(extra[wanted])
        .then((data) => (data === null ? reply(new Error('left out')) : reply(null, data)), reply);
    } else {
      fs.readFile(file, reply);
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        requested,
        close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
      });
    });
  });
}
