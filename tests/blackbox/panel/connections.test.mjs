// How the panel treats connections: the 5-second header time-out, idle keep-alive connections,
// pipelining, the write time-out, "100 Continue", and the cap on simultaneous connections.
import { isolate, target, slow, startBridge, rawHttp, parseResponse, sleep, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { after, afterEach, before, test } from 'node:test';

const get = (p, extra = '') => `GET ${p} HTTP/1.1\r\nHost: 127.0.0.1:6460\r\n${extra}\r\n`;

// The header time-out is 5 s; a loaded machine (and Wine's timers) may close a little later.
const headerTimeout = 5000;
const closedInTime = (ms) => ms >= headerTimeout - 1000 && ms < headerTimeout + (target === 'wine' ? 2500 : 1500) * slow;
const inTime = `${headerTimeout - 1000} to ${headerTimeout + (target === 'wine' ? 2500 : 1500) * slow} ms`;
// An answer that the client does not take within 5 s closes the connection.
const writeTimeout = 5000;

// A connection of the test's own, kept open across requests; closed when the test ends at the latest.
const connections = new Set();
afterEach(() => {
  for (const socket of connections) socket.destroy();
  connections.clear();
});
function connection() {
  const socket = net.connect({ port: 6460, host: '127.0.0.1' });
  connections.add(socket);
  let received = Buffer.alloc(0);
  let closedAt = null;
  socket.on('data', (d) => { received = Buffer.concat([received, d]); });
  socket.on('close', () => { closedAt = Date.now(); });
  socket.on('error', () => {});
  const opened = Date.now();
  return {
    ready: new Promise((r) => socket.once('connect', r)),
    send: (bytes) => socket.write(bytes),
    get closedAfter() { return closedAt === null ? null : closedAt - opened; },
    get received() { return received; },
    // The next complete response (by Content-Length), taken off what has arrived.
    async response(timeout = 5000) {
      return waitFor(() => {
        const end = received.indexOf('\r\n\r\n');
        if (end < 0) return null;
        const r = parseResponse(received);
        const length = Number(r.headers['content-length'] ?? 0);
        if (received.length < end + 4 + length) return null;
        received = received.subarray(end + 4 + length);
        return r;
      }, { timeout, interval: 20, what: 'a response' });
    },
    close: () => socket.destroy(),
  };
}

let bridge;
before(async () => { bridge = await startBridge(); });
after(() => bridge?.stop());

test('a client that sends nothing, or half a header line, is disconnected after about 5 s', async () => {
  const [silent, half] = await Promise.all([
    rawHttp(null, { timeout: 12000 }),
    rawHttp('GET / HT', { timeout: 12000 }),
  ]);
  for (const [what, r] of [['silent', silent], ['half a line', half]]) {
    assert.equal(r.closed, true, what);
    assert.equal(r.buffer.length, 0, `${what}: no answer`);
    assert.ok(closedInTime(r.elapsed), `${what}: closed after ${r.elapsed} ms, not ${inTime}`);
  }
});

test('the 5 s count from the start of the request, however slowly its bytes keep coming', async () => {
  const c = connection();
  await c.ready;
  const line = get('/api/state', 'X-Slow: ' + 'x'.repeat(40) + '\r\n');
  for (let i = 0; i < 40 && c.closedAfter === null; i++) {
    c.send(line[i]);
    await sleep(250);
  }
  assert.notEqual(c.closedAfter, null, 'closed while the headers still trickled in');
  assert.ok(closedInTime(c.closedAfter), `closed after ${c.closedAfter} ms, not ${inTime}`);
  assert.equal(c.received.length, 0);
});

test('an idle keep-alive connection is still served 10 s later; the next request has its own 5 s', async () => {
  const c = connection();
  await c.ready;
  c.send(get('/api/state'));
  assert.equal((await c.response()).status, 200);
  await sleep(10000);
  assert.equal(c.closedAfter, null, 'still open after 10 s of idleness');
  c.send(get('/api/state'));
  const r = await c.response();
  assert.equal(r.status, 200);
  assert.equal(JSON.parse(r.body.toString()).version, '1.0.0');
  // Half a request after the answer: the time-out starts with it.
  const sent = Date.now();
  c.send('GET /api/state HTTP/1.1\r\nHo');
  await waitFor(() => c.closedAfter !== null, { timeout: 12000, what: 'the time-out' });
  const waited = Date.now() - sent;
  assert.ok(closedInTime(waited), `closed ${waited} ms after the request began, not ${inTime}`);
});

test('pipelined requests are answered in order, HTTP/1.0 keep-alive too', async () => {
  const c = connection();
  await c.ready;
  c.send(get('/api/state') + get('/api/config') + get('/inconnu'));
  assert.equal(JSON.parse((await c.response()).body.toString()).version, '1.0.0');
  const empty = await c.response();
  assert.deepEqual([empty.status, empty.body.length], [200, 0]);
  assert.equal((await c.response()).headers['content-type'], 'text/html; charset=utf-8');
  c.send('GET /api/state HTTP/1.0\r\nHost: localhost:6460\r\nConnection: keep-alive\r\n\r\n');
  const old = await c.response();
  assert.equal(old.headers.connection?.toLowerCase(), 'keep-alive');
  c.send('GET /api/state HTTP/1.0\r\nHost: localhost:6460\r\n\r\n');
  assert.equal((await c.response()).status, 200);
  await waitFor(() => c.closedAfter !== null, { timeout: 3000, what: 'the close after an HTTP/1.0 answer' });
  c.close();
});

test('a settings request that waits for "100 Continue" gets it, then its answer', async () => {
  const c = connection();
  await c.ready;
  const body = '{"universe":3}';
  c.send(`POST /api/config HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\nExpect: 100-continue\r\nContent-Length: ${body.length}\r\n\r\n`);
  const go = await c.response();
  assert.equal(go.status, 100);
  c.send(body);
  const r = await c.response();
  assert.deepEqual([r.status, r.body.toString()], [200, '{"ok":true}']);
  assert.equal((await bridge.state()).universe, 3);
  c.close();
});

test('a body larger than the settings limit is read past, and the connection carries on', async () => {
  const c = connection();
  await c.ready;
  const body = `{"universe":4}${' '.repeat(20000)}`;
  c.send(`POST /api/config HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
  assert.equal((await c.response()).body.toString(), '{"ok":true}');
  c.send(get('/api/state'));
  assert.equal(JSON.parse((await c.response()).body.toString()).universe, 4);
  c.close();
});

// Answers arriving on one kept-alive connection, counted as they complete (by Content-Length).
function answers(socket) {
  let pending = Buffer.alloc(0);
  const got = { count: 0, statuses: new Set(), waiters: [] };
  socket.on('data', (d) => {
    pending = Buffer.concat([pending, d]);
    for (;;) {
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) break;
      const r = parseResponse(pending);
      const length = Number(r.headers['content-length'] ?? 0);
      if (pending.length < end + 4 + length) break;
      pending = pending.subarray(end + 4 + length);
      got.count++;
      got.statuses.add(r.status);
    }
    wake();
  });
  let closed = false;
  const wake = () => { for (const w of got.waiters.splice(0)) w(); };
  socket.once('close', () => { closed = true; wake(); });
  // Resolves once `n` answers have arrived in all (or the connection has ended).
  got.reach = (n) => new Promise((resolve) => {
    const check = () => (got.count >= n || closed ? resolve(got.count) : got.waiters.push(check));
    check();
  });
  return got;
}

// A connection's budget orders connections only while they compete: alone, a client is served as
// fast as it asks, be it one request after another or many pipelined (a budget of a few requests a
// second would take minutes over these). Beside a client that never stops asking, another one is
// still answered at once, and the greedy one is still served.
test('a client alone is served without delay, one request after another or pipelined; beside a greedy one, another is answered at once', async (t) => {
  const count = 500;
  // Generous: natively a few hundred milliseconds; Wine's sockets are slower.
  const bound = (target === 'wine' ? 30000 : 10000) * slow;
  const open = async () => {
    const socket = net.connect({ port: 6460, host: '127.0.0.1' });
    connections.add(socket);
    socket.on('error', () => {});
    await new Promise((r) => socket.once('connect', r));
    return socket;
  };
  const one = await open();
  const got = answers(one);
  let started = Date.now();
  for (let i = 1; i <= count && Date.now() - started < bound; i++) {
    one.write(get('/api/state'));
    await got.reach(i);
  }
  const inTurn = Date.now() - started;
  assert.equal(got.count, count, `${got.count} of ${count} requests, one after another, answered in ${inTurn} ms`);

  started = Date.now();
  one.write(get('/api/state').repeat(count));
  await Promise.race([got.reach(2 * count), sleep(bound)]);
  const pipelined = Date.now() - started;
  assert.equal(got.count, 2 * count, `${got.count - count} of ${count} pipelined requests answered in ${pipelined} ms`);
  assert.deepEqual([...got.statuses], [200]);
  t.diagnostic(`${count} requests one after another in ${inTurn} ms, ${count} pipelined in ${pipelined} ms`);

  // A greedy client keeps a hundred requests in flight, reading every answer.
  const greedy = await open();
  const flood = answers(greedy);
  let asked = 100;
  greedy.write(get('/api/state').repeat(asked));
  const refill = setInterval(() => {
    if (asked - flood.count < 50) { greedy.write(get('/api/state').repeat(50)); asked += 50; }
  }, 5);
  try {
    const seconds = 3;
    const until = Date.now() + seconds * 1000;
    let other = 0;
    while (Date.now() < until) {
      const r = await rawHttp(get('/api/state', 'Connection: close\r\n'), { timeout: 2000 * slow });
      assert.equal(r.status, 200, 'another client is answered meanwhile');
      other++;
      await sleep(250);
    }
    assert.ok(other >= seconds, `${other} answers to another client`);
    // Far beyond any budget of a few requests a second.
    assert.ok(flood.count >= 10 * seconds * 3, `${flood.count} answers to the greedy client in ${seconds} s`);
    t.diagnostic(`beside the greedy client (${flood.count} answers), another one was answered ${other} times`);
  } finally {
    clearInterval(refill);
  }
});

// A client that asks for the page again and again and reads none of it, alone on the panel, where
// no newcomer wants its place: once the buffers of both ends are full, the answer being written
// waits on the client, and after the write time-out (5 s) the connection is closed. This
// namespace's cap on a socket's send buffer is lowered meanwhile (the system's usual 4 MiB would
// hold some seventy pages), so that the buffers are full within a second.
test('a client that pipelines page requests and never reads is closed after the write time-out', async () => {
  const wmem = '/proc/sys/net/ipv4/tcp_wmem';
  const usual = readFileSync(wmem, 'utf8');
  writeFileSync(wmem, '4096 16384 65536');
  const socket = net.connect({ port: 6460, host: '127.0.0.1' });
  connections.add(socket);
  socket.pause();  // nothing is read from the socket, and so the system's buffer fills
  let closedAt = null;
  socket.on('close', () => { closedAt = Date.now(); });
  socket.on('error', () => {});
  try {
    await new Promise((r) => socket.once('connect', r));
    const started = Date.now();
    const bound = writeTimeout + (target === 'wine' ? 4000 : 2500) * slow;
    // It keeps asking: a request sent after the close is refused, which ends the socket here.
    while (closedAt === null && Date.now() - started < bound) {
      socket.write(get('/'));
      await sleep(200);
    }
    const closedUnread = closedAt !== null;
    // Under Wine the system's socket outlives the bridge's close while a send waits on it: reading
    // again lets that send go on, and the socket ends.
    socket.resume();
    await waitFor(() => closedAt !== null, { timeout: 2000 * slow, interval: 20, what: `the close, ${Date.now() - started} ms after the first request` });
    if (target === 'native') assert.ok(closedUnread, 'closed while its answers were still unread');
    const after = closedAt - started;
    assert.ok(after >= writeTimeout - 1000, `closed ${after} ms after its first request, before the write time-out`);
  } finally {
    writeFileSync(wmem, usual);
  }
});

// A browser reuses its kept-alive connection for its next request soon after an answer (the page
// polls every second); a flood of newcomers in the meantime takes the places of one another, not
// that connection's.
test('a connection just answered keeps its place while newcomers flood in; its next request is answered', async (t) => {
  await sleep(500);
  const kept = connection();
  const flood = [];
  try {
    await kept.ready;
    kept.send(get('/api/state'));
    assert.equal((await kept.response(5000 * slow)).status, 200);
    const answered = Date.now();
    for (let i = 0; i < 80; i++) flood.push(connection());
    await Promise.all(flood.map((c) => c.ready));
    // 81 connections for 64 places: at least 17 make room (fewer if places were still held).
    await waitFor(() => flood.filter((c) => c.closedAfter !== null).length >= 10, { timeout: 2000 * slow, what: 'newcomers to make room' });
    t.diagnostic(`flood sorted ${Date.now() - answered} ms after the answer`);
    assert.equal(kept.closedAfter, null, 'the connection just answered kept its place');
    kept.send(get('/api/state'));
    assert.equal((await kept.response(5000 * slow)).status, 200, 'its next request is answered');
  } finally {
    kept.close();
    for (const c of flood) c.close();
  }
});

test('at the cap a newcomer takes the place of the connection that has waited longest; silent ones only take one another\'s', async () => {
  const idle = [];
  const silent = [];
  try {
    // Idle keep-alive connections, each answered before the next one opens.
    for (let i = 0; i < 80; i++) {
      const c = connection();
      await c.ready;
      c.send(get('/api/state'));
      await waitFor(() => c.received.length > 0 || c.closedAfter !== null, { timeout: 5000 * slow, what: `answer ${i}` });
      idle.push(c);
    }
    await sleep((target === 'wine' ? 1500 : 500) * slow);
    assert.ok(idle.every((c) => c.received.length > 0), 'every one answered');
    const open = idle.filter((c) => c.closedAfter === null);
    const gone = idle.filter((c) => c.closedAfter !== null);
    assert.ok(open.length >= 16 && open.length < 80, `${open.length} connections kept`);
    // The ones that gave up their places are the oldest.
    assert.deepEqual(idle.map((c) => c.closedAfter !== null), idle.map((c, i) => i < gone.length));
    const newcomer = await rawHttp(get('/api/state', 'Connection: close\r\n'));
    assert.equal(newcomer.status, 200);
    await waitFor(() => open[0].closedAfter !== null, { timeout: 2000 * slow, what: 'the oldest idle one to make room' });
    assert.equal(open[1].closedAfter, null);

    // Connections that have not sent a whole request have places of their own: however many come,
    // they take one another's (the one that has waited longest for its headers first), never the
    // place of a connection that asks.
    for (let i = 0; i < 80; i++) {
      const c = connection();
      await c.ready;
      silent.push(c);
    }
    // Well within their header time-out, which would close the oldest ones too.
    await sleep(target === 'wine' ? 1500 : Math.min(500 * slow, 1500));
    assert.ok(open.slice(1).every((c) => c.closedAfter === null), 'the idle ones keep their places');
    const held = silent.filter((c) => c.closedAfter === null);
    assert.ok(held.length >= 16 && held.length < 80, `${held.length} silent connections kept`);
    const firstHeld = silent.findIndex((c) => c.closedAfter === null);
    assert.ok(silent.slice(firstHeld).every((c) => c.closedAfter === null), 'the silent ones that made room are the oldest');
    // A newcomer that asks takes a silent one's place while it has not asked yet.
    const over = connection();
    await over.ready;
    over.send(get('/api/state'));
    assert.equal((await over.response(5000 * slow)).status, 200, 'the newcomer over the cap is answered');
    await waitFor(() => silent[firstHeld].closedAfter !== null, { timeout: 2000 * slow, what: 'the oldest silent one to make room' });
    assert.equal(silent[firstHeld + 1].closedAfter, null);
    assert.ok(silent.every((c) => c.received.length === 0), 'nothing answered to a connection without a request');
    over.close();
  } finally {
    for (const c of [...idle, ...silent]) c.close();
  }
});
