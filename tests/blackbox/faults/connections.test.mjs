// A thousand simultaneous connections on the panel, of the kinds a stuck or hostile local program
// leaves behind: silent ones, ones stopped in the middle of their headers, and ones kept alive after
// a complete request. The panel serves a limited number at once; what it does with the rest, and
// that the operator's page still gets in, is what these cases show.
import { isolate, target, slow, startBridge, rawHttp, sleep, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { assertMemoryBack, quitCleanly, mb, rss } from './memory.mjs';

const count = 1000;
const request = (extra = '') => `GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\n${extra}\r\n`;
const partial = 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-Stuck: ';
// Memory once the connections are gone: within 4 MB of before. That is a few times what the
// allocator keeps here (under 1.2 MB, natively and under Wine), and less than a thousand sessions
// that were never freed would hold (each a coroutine frame with a 4 KB drain buffer and a read
// buffer of 1 KB or more): in the second case nearly every one of the thousand becomes a session.
const memoryBound = 4 * 1048576;

let bridge;
before(async () => { bridge = await startBridge(); });
after(() => bridge?.stop());

// Opens one connection per entry of `sends` (bytes to send on connect, or null for nothing);
// resolves once all of them are connected.
async function hold(sends) {
  const conns = [];
  for (const bytes of sends) {
    const socket = net.connect({ port: 6460, host: '127.0.0.1' });
    const c = { socket, closed: false, received: 0 };
    socket.on('data', (d) => { c.received += d.length; });
    socket.on('close', () => { c.closed = true; });
    socket.on('error', () => {});
    c.ready = new Promise((r) => {
      socket.once('connect', () => { if (bytes) socket.write(bytes); r(); });
      socket.once('close', r);
    });
    conns.push(c);
  }
  await Promise.all(conns.map((c) => c.ready));
  return conns;
}

// Waits until the bridge has taken every connection off its queue, that is until no more than a
// hundred are left open (a slow bridge, under Wine above all, takes a while over a thousand).
async function settled(conns) {
  await waitFor(() => conns.filter((c) => !c.closed).length <= 100,
    { timeout: (target === 'wine' ? 30000 : 10000) * slow, interval: 100, what: 'the overflow to be closed' });
  await sleep(500);
  return conns.filter((c) => !c.closed);
}

// `count` entries taking turns through `kinds`.
const mix = (...kinds) => Array.from({ length: count }, (_, i) => kinds[i % kinds.length]);

const closeAll = (conns) => { for (const c of conns) c.socket.destroy(); };

// The operator's page reading the state: a fresh connection, answered or not within `timeout`.
async function operatorRead(timeout) {
  try {
    const r = await rawHttp(request('Connection: close\r\n'), { timeout });
    return r.status === 200 && JSON.parse(r.body.toString()).version === '1.0.0';
  } catch {
    return false;
  }
}

// Reads the state until one read is answered.
function operatorGetsIn(timeout) {
  return waitFor(() => operatorRead(1000 * slow), { timeout, interval: 200, what: 'an answer to the operator' });
}

test('1,000 silent and half-sent connections: the newest are held, the rest closed at the header time-out at the latest; the operator gets in; memory is back', async (t) => {
  // Warm: the panel's threads have served connections of both kinds before the first reading.
  for (let i = 0; i < 20; i++) assert.ok(await operatorRead(2000 * slow));
  const before = rss(bridge.pid);

  const conns = await hold(mix(null, partial));
  t.after(() => closeAll(conns));
  const opened = Date.now();
  const held = await settled(conns);
  const during = rss(bridge.pid);
  t.diagnostic(`held by the bridge: ${held.length} of ${count}, ${Date.now() - opened} ms after they opened`);
  // A few dozen places: the others are closed unanswered, each as a newer one takes its place.
  assert.ok(held.length > 0 && held.length <= 100, `${held.length} connections held`);
  assert.equal(conns.reduce((n, c) => n + c.received, 0), 0, 'nothing answered to a connection without a request');

  // While they are held, the operator still gets in at once, again and again: each read takes
  // the place of the connection that has waited longest for its headers.
  await operatorGetsIn(15000 * slow);
  t.diagnostic(`operator answered ${Date.now() - opened} ms after the thousand connections opened`);
  for (let i = 0; i < 5; i++) assert.ok(await operatorRead(2000 * slow), `operator read ${i} answered while held`);
  // And none is held for good: the bridge closes every one of them (a slow bridge may still be
  // taking the last ones off its queue when the operator gets in).
  await waitFor(() => conns.every((c) => c.closed), { timeout: 15000 * slow, what: 'the bridge to close them all' });

  closeAll(conns);
  // Once they are gone, a new request is served within a second.
  assert.ok(await operatorRead(1000 * slow), 'served within a second of the close');
  await sleep(1000);
  const afterwards = rss(bridge.pid);
  t.diagnostic(`RSS before ${mb(before)}, while held ${mb(during)}, after ${mb(afterwards)}`);
  assertMemoryBack(t, bridge.pid, before, afterwards, memoryBound);
  assert.ok(bridge.running);
});

test('1,000 connections that wait for their client with no time-out: the operator still gets in at once', async (t) => {
  // Each waits on its client where no time-out applies: idle after a complete request (kept
  // alive), inside a settings body that stops half-way, and after an answer whose request
  // declared a body that never comes.
  const keptAlive = request();
  const halfBody = 'POST /api/config HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\nContent-Length: 4000\r\n\r\n{"universe":';
  const unsentBody = 'POST / HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\nContent-Length: 1000\r\n\r\n';
  const before = rss(bridge.pid);
  const conns = await hold(mix(keptAlive, halfBody, unsentBody));
  t.after(() => closeAll(conns));
  const open = await settled(conns);
  t.diagnostic(`held by the bridge: ${open.length} of ${count}`);
  assert.ok(open.length > 0 && open.length <= 100, `${open.length} connections open`);
  // None of them lets go by itself, yet a newcomer gets its answer at once, again and again:
  // each takes the place of the one that has waited longest.
  for (let i = 0; i < 5; i++) assert.ok(await operatorRead(2000 * slow), `operator read ${i} answered while held`);
  assert.equal((await (await fetch('http://127.0.0.1:6460/api/state')).json()).universe, 0, 'no half-sent settings taken');
  closeAll(conns);
  assert.ok(await operatorRead(1000 * slow), 'served within a second of the close');
  await sleep(1000);
  const afterwards = rss(bridge.pid);
  t.diagnostic(`RSS before ${mb(before)}, after ${mb(afterwards)}`);
  assertMemoryBack(t, bridge.pid, before, afterwards, memoryBound);
});

test('after all that, the stop request ends the bridge cleanly', async () => {
  await quitCleanly(bridge);
});
