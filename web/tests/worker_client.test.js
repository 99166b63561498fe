// The page's side of the learner's Worker (web/page/core/worker_client.js)
// under node, with a stand-in Worker and the test runner's timers: a Worker
// made once and kept while used, and let go (and a new one made at the next
// request) when it fails, when it is stopped, when a request outlasts the
// time limit, and when it has stood unused a while.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { pageModule } from './built_site.js';

// A Worker that notes what it is sent and answers when told to.
function standInWorker(made) {
  const listeners = { message: [], error: [] };
  const worker = {
    sent: [],
    terminated: false,
    postMessage(message) { this.sent.push(message); },
    terminate() { this.terminated = true; },
    addEventListener(type, listener) { listeners[type].push(listener); },
    say(data) { for (const listener of listeners.message) listener({ data }); },
    fail(message) { for (const listener of listeners.error) listener({ message, preventDefault() {} }); },
  };
  made.push(worker);
  return worker;
}

describe('the page\'s side of the learner\'s Worker', () => {
  let createWorkerClient;
  let workers;
  let client;
  beforeEach(async (context) => {
    ({ createWorkerClient } = await pageModule('core/worker_client.js'));
    context.mock.timers.enable({ apis: ['setTimeout'] });
    workers = [];
    client = createWorkerClient({ makeWorker: () => standInWorker(workers), timeLimit: 30000, idleLimit: 180000 });
  });

  test('one Worker answers every request while it is used', async () => {
    const first = client.request({ source: 'a' });
    workers[0].say({ id: workers[0].sent[0].id, recording: 1 });
    assert.deepEqual(await first, { id: 1, recording: 1 });
    const second = client.request({ source: 'b' });
    workers[0].say({ id: workers[0].sent[1].id, progress: { stage: 'fetch', done: 1, total: 2 } });
    workers[0].say({ id: workers[0].sent[1].id, recording: 2 });
    assert.equal((await second).recording, 2);
    assert.equal(workers.length, 1);
  });

  test('a Worker that fails, that is stopped, or whose request outlasts the limit is let go, and the next request makes a new one', async (context) => {
    const failing = client.request({ source: 'a' });
    workers[0].fail('it broke');
    assert.deepEqual(await failing, { failure: 'it broke' });
    assert.equal(workers[0].terminated, true);

    const stopped = client.request({ source: 'b' });
    assert.equal(workers.length, 2, 'the next request made a new Worker');
    client.stop();
    assert.deepEqual(await stopped, { stopped: 'learner' });
    assert.equal(workers[1].terminated, true);

    const slow = client.request({ source: 'c' });
    // The fetch of the compiler does not count against the limit.
    workers[2].say({ id: workers[2].sent[0].id, progress: { stage: 'fetch', done: 0, total: 9 } });
    context.mock.timers.tick(60000);
    workers[2].say({ id: workers[2].sent[0].id, progress: { stage: 'rule', done: 0, total: 1 } });
    context.mock.timers.tick(29999);
    assert.equal(workers[2].terminated, false);
    context.mock.timers.tick(1);
    assert.deepEqual(await slow, { stopped: 'time' });
    assert.equal(workers[2].terminated, true);
    assert.equal(client.standing, false);
  });

  test('a Worker unused for the idle limit is let go; a request before it keeps it', async (context) => {
    const first = client.request({ source: 'a' });
    workers[0].say({ id: 1, recording: 1 });
    await first;
    context.mock.timers.tick(179999);
    const second = client.request({ source: 'b' });
    workers[0].say({ id: 2, recording: 2 });
    await second;
    context.mock.timers.tick(179999);
    assert.equal(workers[0].terminated, false, 'the Worker was let go though it was used');
    context.mock.timers.tick(1);
    assert.equal(workers[0].terminated, true);
    assert.equal(client.standing, false);
    client.request({ source: 'c' });
    assert.equal(workers.length, 2);
  });
});
