// When the uplink posts: never before the first frame nor with an invalid key, at once on a new
// frame, once a second as a heartbeat, and never more than about eight attempts a second.
import { isolate, target, slow, startBridge, panelGet, sleep, panelJSON } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deliver, key, openDesk, startShow, stateWhere } from './show.mjs';

// Wine delivers datagrams and starts requests a little later; the behaviour is the same.
const late = target === 'wine' ? 400 : 0;
// The heartbeat is a post a second; a loaded machine may hold one back by up to 300 ms.
const heartbeat = { least: 400, most: 1000 + 300 * slow + late };

async function setup(t, { bridgeKey = key, respond } = {}) {
  const show = await startShow();
  t.after(() => show.close());
  if (respond) show.respond = respond;
  const bridge = await startBridge({ settings: { key: bridgeKey, universe: 0, address: 1, server: show.url() } });
  t.after(() => bridge.stop());
  const desk = await openDesk();
  t.after(() => desk.close());
  return { show, bridge, desk };
}

const channelsOf = (r) => JSON.parse(r.body).ch;

test('nothing before the first frame; then one post at once and about one a second with the same values', async (t) => {
  const { show, bridge, desk } = await setup(t);
  await sleep(2500);
  assert.equal(show.requests.length, 0, 'no request before a frame');
  assert.equal((await panelJSON('/api/state')).lastOut, -1);

  const values = [1, 2, 3, 4, 5, 6, 7, 8];
  const sent = await deliver(bridge, desk, values);
  await stateWhere(bridge, () => show.requests.length >= 1, { what: 'the first post' });
  assert.ok(show.requests[0].at - sent < 600 + late, `first post ${show.requests[0].at - sent} ms after the frame`);

  await sleep(4200);
  const n = show.requests.length;
  assert.ok(n >= 3 && n <= 7, `${n} posts in about 4.2 s after the first`);
  for (const r of show.requests) assert.deepEqual(channelsOf(r), values);
  const gaps = show.requests.slice(1).map((r, i) => r.at - show.requests[i].at);
  assert.ok(gaps.slice(1).every((g) => g > heartbeat.least && g < heartbeat.most),
    `heartbeat gaps ${gaps} (from ${heartbeat.least} to ${heartbeat.most} ms)`);
});

test('a new frame between two heartbeats is posted at once, not at the next tick', async (t) => {
  const { show, bridge, desk } = await setup(t);
  await deliver(bridge, desk, [0, 0, 0, 0, 0, 0, 0, 1]);
  for (let round = 2; round <= 4; round++) {
    // Just after a heartbeat post, the next tick is about a second away.
    const mark = show.mark();
    await stateWhere(bridge, () => show.since(mark).length >= 1, { what: 'a heartbeat' });
    await sleep(200);
    const values = [0, 0, 0, 0, 0, 0, 0, round];
    const sent = Date.now();
    await desk.send(values);
    const post = await stateWhere(bridge, () => show.requests.find((r) => channelsOf(r)[7] === round), { what: `frame ${round}` })
      .then(() => show.requests.find((r) => channelsOf(r)[7] === round));
    assert.ok(post.at - sent < 500 + late / 2, `posted ${post.at - sent} ms after the frame`);
  }
});

test('a 200 Hz burst of changing frames for 2 s: at most about 8 attempts a second, the newest values last', async (t) => {
  const { show, bridge, desk } = await setup(t);
  await deliver(bridge, desk, [0, 0, 9, 9, 9, 9, 9, 9]);
  const start = Date.now();
  let i = 0;
  while (Date.now() - start < 2000) {
    i++;
    await desk.send([i % 256, (i >> 8) % 256, 9, 9, 9, 9, 9, 9]);
    await sleep(5);
  }
  const last = [250, 251, 252, 253, 254, 255, 1, 2];
  await desk.send(last);
  const burst = show.requests.filter((r) => r.at >= start);
  const seconds = (Date.now() - start) / 1000;
  t.diagnostic(`${burst.length} posts for ${i} frames in ${seconds} s`);
  assert.ok(i > 150, `${i} frames sent`);
  assert.ok(burst.length <= 8 * seconds + 2, `${burst.length} posts in ${seconds} s`);
  assert.ok(burst.length >= 4, `${burst.length} posts in ${seconds} s`);
  const gaps = burst.slice(1).map((r, k) => r.at - burst[k].at);
  assert.ok(gaps.every((g) => g >= 90), `the pause keeps attempts apart: ${gaps}`);
  // Intermediate frames are skipped: far fewer posts than frames, each with newer values.
  await stateWhere(bridge, () => show.requests.length > 0 && JSON.stringify(channelsOf(show.requests.at(-1))) === JSON.stringify(last),
    { what: 'the newest frame posted' });
  await sleep(300);
  assert.deepEqual(channelsOf(show.requests.at(-1)), last);
});

test('two frames while a post is in flight: the later one is posted next, the earlier never', async (t) => {
  let held;
  const { show, bridge, desk } = await setup(t, {
    respond: (req, res) => {
      if (show.requests.length === 1) held = () => res.end();
      else res.end();
    },
  });
  await deliver(bridge, desk, [1, 1, 1, 1, 1, 1, 1, 1]);
  await stateWhere(bridge, () => held, { what: 'the first post in flight' });
  await desk.send([2, 2, 2, 2, 2, 2, 2, 2]);
  await sleep(100);
  await desk.send([3, 3, 3, 3, 3, 3, 3, 3]);
  await stateWhere(bridge, (s) => s.channels[0] === 3, { what: 'the third frame taken in' });
  held();
  await stateWhere(bridge, () => show.requests.length >= 2, { what: 'the next post' });
  assert.deepEqual(channelsOf(show.requests[1]), [3, 3, 3, 3, 3, 3, 3, 3]);
  await sleep(1500);
  assert.ok(!show.requests.some((r) => channelsOf(r)[0] === 2), 'the frame in between is never posted');
});

for (const [name, bridgeKey] of [['an empty key', ''], ['a key that does not match the pattern', 'tlb_short'],
  ['a key with a trailing space', `${key} `]]) {
  test(`${name}: no request ever, the error text untouched`, async (t) => {
    const { show, bridge, desk } = await setup(t, { bridgeKey });
    await deliver(bridge, desk, [1, 0, 0, 0, 0, 0, 0, 0]);
    for (let v = 2; v <= 10; v++) {
      await desk.send([v, 0, 0, 0, 0, 0, 0, 0]);
      await sleep(250);
    }
    const s = await stateWhere(bridge, (st) => st.channels[0] === 10, { what: 'the frames taken in' });
    await sleep(1200);
    assert.equal(show.requests.length, 0);
    assert.equal(s.error, '');
    assert.equal(s.lastOut, -1);
  });
}

test('a server changed in the panel is used from the next post on, without restart', async (t) => {
  const { show, bridge, desk } = await setup(t);
  await deliver(bridge, desk, [4, 4, 4, 4, 4, 4, 4, 4]);
  await stateWhere(bridge, () => show.requests.length >= 1, { what: 'a post to the first server' });
  const other = await startShow();
  t.after(() => other.close());
  // The panel takes http://localhost... servers (and https ones).
  const r = await panelGet('/api/config', {
    method: 'POST', headers: { 'X-TL': '1', 'Content-Type': 'application/json' },
    body: JSON.stringify({ key, universe: 0, address: 1, server: other.url('localhost') }),
  });
  assert.equal(r.status, 200, await r.text());
  await stateWhere(bridge, () => other.requests.length >= 1, { what: 'a post to the new server' });
  assert.deepEqual(channelsOf(other.requests[0]), [4, 4, 4, 4, 4, 4, 4, 4]);
  const settled = show.requests.length;
  await sleep(1500);
  assert.equal(show.requests.length, settled, 'nothing more to the old server');
});
