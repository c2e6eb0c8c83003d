// The panel's life: it ends with a stop request, and a second start leaves a running bridge as it
// was.
import { isolate, target, slow, startBridge, sleep, waitFor, panelURL, accepts, winePrefix } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { request, post, text } from './http.mjs';

// Wine needs longer to start a process; the behaviour is the same.
const slack = target === 'wine' ? 4000 : 0;
// The process ends 300 ms after the stop request's answer; a loaded machine takes up to 400 ms more
// to end it and report the end.
const quitBy = (300 + 400) * slow + slack;

test('POST /api/quit answers exactly {"ok":true} and the process ends with code 0 soon after', async (t) => {
  const bridge = await startBridge();
  t.after(() => bridge.stop());
  const r = await post('/api/quit', '{}');
  const answered = Date.now();
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(text(r), '{"ok":true}');
  const code = await Promise.race([bridge.exited, sleep(1500 + slack).then(() => 'still running')]);
  const ended = Date.now() - answered;
  assert.equal(code, 0);
  assert.ok(ended >= 200, `ended ${ended} ms after the answer: not before the answer had time to leave`);
  assert.ok(ended <= quitBy, `ended ${ended} ms after the answer, later than ${quitBy} ms`);
  assert.equal(await accepts(), false);
});

test('GET /api/quit answers an empty 200 and the bridge keeps running', async (t) => {
  const bridge = await startBridge();
  t.after(() => bridge.stop());
  const r = await request('GET', '/api/quit');
  assert.equal(r.status, 200);
  assert.equal(r.body.length, 0);
  assert.equal(r.headers['content-type'], undefined);
  await sleep(800);
  assert.ok(bridge.running);
  assert.equal((await bridge.state()).version, '1.0.0');
});

test('a second start hands over to the running bridge and leaves its counters and settings alone', async (t) => {
  const first = await startBridge({ settings: { key: 'tlb_0123456789', universe: 4, address: 9, server: 'https://show.test' } });
  t.after(() => first.stop());
  await waitFor(() => first.openedUrls().length > 0, { timeout: 5000 + slack, what: 'the first browser opening' });
  const before = await first.state();
  const fileBefore = readFileSync(first.cfgFile);

  // Under Wine a prefix of its own, so that its settings file is not the first bridge's one.
  const prefix = target === 'wine' ? winePrefix() : undefined;
  const second = await startBridge({ waitPanel: false, settings: { universe: 7 }, prefix });
  t.after(() => second.stop());
  const started = Date.now();
  const code = await Promise.race([second.exited, sleep((1000 + slack) * slow).then(() => 'still running')]);
  assert.equal(code, 0);
  assert.ok(Date.now() - started < (1000 + slack) * slow);
  await waitFor(() => second.openedUrls().length > 0, { timeout: 5000, what: 'the hand-over' });
  assert.deepEqual(second.openedUrls(), [panelURL]);

  const after = await first.state();
  for (const k of ['address', 'artnet', 'sacn', 'universe', 'server', 'key', 'configured', 'channels']) {
    assert.deepEqual(after[k], before[k], k);
  }
  assert.deepEqual(readFileSync(first.cfgFile), fileBefore);
  assert.ok(first.running);
});

test('a start right after a stop serves, while the first bridge\'s connections still linger on the port', async (t) => {
  const first = await startBridge();
  t.after(() => first.stop());
  // Answers with "Connection: close" end with the bridge closing first: the port keeps TIME_WAIT entries.
  for (let i = 0; i < 5; i++) assert.equal((await request('GET', '/api/state')).status, 200);
  await post('/api/quit', '{}');
  // Its exit code is the first case's concern; under Wine the end of a process whose other
  // threads are being torn down is now and then reported as a signal. Here only the end counts.
  await first.exited;
  const next = await startBridge({ waitPanel: false });
  t.after(() => next.stop());
  const code = await Promise.race([next.exited, sleep(3000 + slack).then(() => 'still running')]);
  assert.equal(code, 'still running');
  assert.equal((await next.state()).version, '1.0.0');
});
