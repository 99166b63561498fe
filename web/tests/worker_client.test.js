// The page's side of the learner's Worker (web/page/core/worker_client.js)
// under node, with a stand-in Worker and the test runner's timers: a Worker
// made once and kept while used, and let go (and a new one made at the next
// request) when it fails, when it is stopped, when a request's compile
// outlasts the compile's limit or its run the run's, and when it has stood
// unused a while.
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
    client = createWorkerClient({ makeWorker: () => standInWorker(workers), compileLimit: 60000, runLimit: 30000, idleLimit: 180000 });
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
    workers[2].say({ id: workers[2].sent[0].id, progress: { stage: 'rule', step: 'your_rule.cpp', done: 0, total: 3 } });
    context.mock.timers.tick(59999);
    assert.equal(workers[2].terminated, false);
    context.mock.timers.tick(1);
    assert.deepEqual(await slow, { stopped: 'compile', step: 'your_rule.cpp' });
    assert.equal(workers[2].terminated, true);
    assert.equal(client.standing, false);
  });

  // Each request's progress as the Worker tells it, and ms between the
  // reports; then how long until the limit stops it, and how.
  const limited = [
    {
      what: 'a compile stopped on the step it was on, counted from its start',
      reports: [[{ stage: 'version', step: 'chosen_order.cpp', done: 0, total: 4 }, 50000], [{ stage: 'version', step: 'link', done: 2, total: 4 }, 0]],
      left: 10000, stopped: { stopped: 'compile', step: 'link' },
    },
    {
      what: 'a run, whose limit counts from the end of its compile, not its start',
      reports: [[{ stage: 'rule', step: 'your_rule.cpp', done: 0, total: 3 }, 59000], [{ stage: 'run', done: 0, total: 1 }, 0]],
      left: 30000, stopped: { stopped: 'time' },
    },
    {
      what: 'a run that no compile went before (the rule compiled already, more input for a version)',
      reports: [[{ stage: 'run', done: 0, total: 1 }, 0]],
      left: 30000, stopped: { stopped: 'time' },
    },
  ];
  for (const { what, reports, left, stopped } of limited) {
    test(`${what}`, async (context) => {
      const request = client.request({ source: 'a' });
      const { id } = workers[0].sent[0];
      for (const [progress, after] of reports) {
        workers[0].say({ id, progress });
        context.mock.timers.tick(after);
      }
      context.mock.timers.tick(left - 1);
      assert.equal(workers[0].terminated, false);
      context.mock.timers.tick(1);
      assert.deepEqual(await request, stopped);
    });
  }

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
