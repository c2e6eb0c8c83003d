// The state document of a running bridge: this computer's addresses as the system lists them, and
// what real DMX senders bring in.
import { isolate, rawHttp, slow, startBridge, sleep, target, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { dmxnetSend, sacnSend } from '../dmx/senders.mjs';
import { post, request, tl } from './http.mjs';

const ip = (...args) => {
  const r = spawnSync('ip', args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`ip ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
};

// The IPv4 addresses as the kernel lists them (the order that getifaddrs and Wine's adapter list
// follow), without 127.0.0.0/8.
function kernelIPv4() {
  return ip('-o', '-4', 'addr', 'show').split('\n').filter(Boolean)
    .map((l) => l.split(/\s+/)[3].split('/')[0]).filter((a) => !a.startsWith('127.'));
}

let bridge;
before(async () => {
  bridge = await startBridge({ settings: { universe: 1, address: 5 } });
});
after(() => bridge?.stop());

test('with loopback only, ips is null', async () => {
  assert.deepEqual(kernelIPv4(), []);
  assert.equal((await bridge.state()).ips, null);
});

test('ips lists every IPv4 address but loopback ones, in the system\'s order, link-local and down included', async (t) => {
  ip('addr', 'add', '127.0.0.2/8', 'dev', 'lo');
  ip('link', 'add', 'pont0', 'type', 'veth', 'peer', 'name', 'pont1');
  t.after(() => spawnSync('ip', ['link', 'del', 'pont0'], { stdio: 'ignore' }));
  ip('addr', 'add', '10.77.0.1/24', 'dev', 'pont0');
  ip('addr', 'add', '169.254.7.7/16', 'dev', 'pont0');
  ip('addr', 'add', 'fd00::7/64', 'dev', 'pont0', 'nodad');
  ip('link', 'set', 'pont0', 'up');
  ip('addr', 'add', '10.78.0.2/24', 'dev', 'pont1');  // pont1 stays down
  const expected = kernelIPv4();
  assert.deepEqual([...expected].sort(), ['10.77.0.1', '10.78.0.2', '169.254.7.7']);
  const s = await waitFor(async () => {
    const st = await bridge.state();
    return JSON.stringify(st.ips) === JSON.stringify(expected) && st;
  }, { timeout: 3000, what: `ips ${JSON.stringify(expected)}` });
  assert.deepEqual(s.ips, expected);
});

// Natively the bridge is told of each change of the interfaces and lists them then, not on a timer
// (the Windows build lists them every 2 s): each address given or taken shows in the answers of the
// next moment, where a listing on a timer would leave most of these steps stale beyond a second.
test('each address given or taken shows within a second: the interfaces are watched, not listed on a timer',
  { skip: target === 'wine' && 'the Windows build lists the interfaces on a timer' }, async (t) => {
    ip('link', 'add', 'pont2', 'type', 'veth', 'peer', 'name', 'pont3');
    t.after(() => spawnSync('ip', ['link', 'del', 'pont2'], { stdio: 'ignore' }));
    ip('link', 'set', 'pont2', 'up');
    await sleep(2500); // past the start's listings
    for (const [n, change] of [[1, 'add'], [1, 'del'], [2, 'add'], [2, 'del']]) {
      const address = `10.79.${n}.1`;
      ip('addr', change, `${address}/24`, 'dev', 'pont2');
      const began = Date.now();
      await waitFor(async () => ((await bridge.state()).ips ?? []).includes(address) === (change === 'add'),
        { timeout: 1000 * slow, interval: 50, what: `${address} ${change === 'add' ? 'listed' : 'gone'}` });
      await sleep(Math.max(0, 1200 - (Date.now() - began))); // the next step half-way into a timer's period
    }
  });

// Each document carries an entity tag and "Cache-Control: no-cache", so that a browser asks again
// with If-None-Match and is answered 304, with no body, while the document is the same bytes. Before
// any DMX or post, the state and the settings stay the same; the sources carry the bridge's uptime
// and the events their ages (the start is one), so each of their answers is new.
test('the documents answer conditional requests: 304 with no body while unchanged, 200 with a new tag once changed; the guard first', async () => {
  const tagForm = /^"[0-9a-f]+-[0-9a-f]+"$/;
  const get = (p, headers = {}, opts = {}) => request('GET', p, { ...opts, headers });
  const first = {};
  for (const p of ['/api/state', '/api/settings', '/api/events', '/api/sources']) {
    const r = await get(p);
    assert.equal(r.status, 200, p);
    assert.match(r.headers.etag ?? '', tagForm, p);
    assert.equal(r.headers['cache-control'], 'no-cache', p);
    assert.equal(r.headers['content-type'], 'application/json', p);
    first[p] = r;
  }
  const unchanged = ['/api/state', '/api/settings'];
  for (const p of unchanged) {
    const tag = first[p].headers.etag;
    const cases = [
      ['GET', { 'If-None-Match': tag }, 304],
      ['GET', { 'If-None-Match': `W/${tag}` }, 304],
      ['GET', { 'If-None-Match': `"other", ${tag}` }, 304],
      ['GET', { 'If-None-Match': '*' }, 304],
      ['HEAD', { ...tl, 'If-None-Match': tag }, 304],
      ['GET', { 'If-None-Match': '"other"' }, 200],
      ['GET', { 'If-None-Match': tag.slice(0, -2) + '"' }, 200],
      // Other methods read the document whatever they carry; the guard comes before everything.
      ['POST', { ...tl, 'If-None-Match': tag }, 200],
      ['HEAD', { 'If-None-Match': tag }, 403],
      ['GET', { 'If-None-Match': tag }, 403, 'LOCALHOST:6460'],
    ];
    for (const [method, headers, status, host] of cases) {
      const what = `${method} ${p} ${JSON.stringify(headers)}${host ? ` Host ${host}` : ''}`;
      const r = await request(method, p, { headers, ...(host ? { host } : {}) });
      assert.equal(r.status, status, what);
      if (status === 403) {
        if (method !== 'HEAD') assert.equal(r.body.toString(), 'refusé\n', what);
        assert.equal(r.headers.etag, undefined, what);
      } else {
        assert.equal(r.headers.etag, tag, what);
        assert.equal(r.headers['cache-control'], 'no-cache', what);
      }
      if (status === 304) {
        assert.equal(r.body.length, 0, what);
        assert.equal(r.headers['content-length'], undefined, what);
        assert.equal(r.headers['content-type'], undefined, what);
      }
      if (status === 200 && method !== 'HEAD') assert.deepEqual(r.body, first[p].body, what);
    }
  }
  // A 304 on a kept-alive connection ends with its headers: the next answer follows at once.
  const tag = first['/api/state'].headers.etag;
  const two = await rawHttp(
    `GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nIf-None-Match: ${tag}\r\n\r\n`
    + 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nConnection: close\r\n\r\n');
  const text = two.buffer.toString('latin1');
  assert.match(text, /^HTTP\/1\.1 304 [^\r]*\r\n(?:[^\r]+\r\n)*\r\nHTTP\/1\.1 200 /);
  assert.ok(text.endsWith(first['/api/state'].body.toString('latin1')));

  // The sources and the events move with time: never 304, a new tag each time.
  for (const p of ['/api/sources', '/api/events']) {
    const r = await get(p, { 'If-None-Match': first[p].headers.etag });
    assert.equal(r.status, 200, p);
    assert.notEqual(r.headers.etag, first[p].headers.etag, p);
  }

  // A change: the state (universe) and the settings (merge) answer 200 with a new tag, then 304
  // again under that tag.
  assert.equal((await post('/api/config', JSON.stringify({ universe: 7, merge: 'ltp' }))).status, 200);
  try {
    for (const p of unchanged) {
      const r = await get(p, { 'If-None-Match': first[p].headers.etag });
      assert.equal(r.status, 200, p);
      assert.match(r.headers.etag, tagForm, p);
      assert.notEqual(r.headers.etag, first[p].headers.etag, p);
      assert.notDeepEqual(r.body, first[p].body, p);
      // Right after a change of universe the receivers listen again, which may move the document
      // once more (the addresses, a port's state); once it holds still, its tag gives 304.
      let tag = r.headers.etag;
      const seen = [r.body.toString()];
      let again;
      for (let i = 0; i < 20; i++) {
        again = await get(p, { 'If-None-Match': tag });
        if (again.status === 304) break;
        seen.push(again.body.toString());
        tag = again.headers.etag;
        await sleep(100);
      }
      assert.equal(again.status, 304, `${p} again:\n${seen.join('')}`);
    }
    assert.equal(JSON.parse((await get('/api/state')).body).universe, 7);
    assert.equal(JSON.parse((await get('/api/settings')).body).merge, 'ltp');
  } finally {
    assert.equal((await post('/api/config', JSON.stringify({ universe: 1, merge: 'htp' }))).status, 200);
  }
});

test('Art-Net from dmxnet and sACN from sacn show up in the counters, channels and lastIn', async () => {
  const before = await bridge.state();
  assert.equal(before.lastIn, -1);
  // Universe 1 at address 5: slots 5..12 hold the eight channels.
  const values = [9, 9, 9, 9, 10, 20, 30, 40, 50, 60, 70, 80];
  await dmxnetSend({ universe: 1, values, seconds: 0.3 });
  const s = await waitFor(async () => {
    const st = await bridge.state();
    return st.artnet >= 2 && st.channels[7] === 80 && st;
  }, { what: 'the Art-Net frame' });
  assert.deepEqual(s.channels, [10, 20, 30, 40, 50, 60, 70, 80]);
  assert.ok(s.lastIn >= 0 && s.lastIn < 5, `lastIn ${s.lastIn}`);
  await sleep(1100);
  const later = await bridge.state();
  assert.ok(later.lastIn >= 1 && later.lastIn > s.lastIn, `lastIn ${later.lastIn} a second later`);
  assert.equal(later.lastOut, -1, 'no key, so nothing was posted');

  // Above the Art-Net sender's rank (100), so that its values alone drive rather than being merged.
  await sacnSend({ universe: 1, values: [0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8], dest: '127.0.0.1', priority: 120 });
  const t = await waitFor(async () => {
    const st = await bridge.state();
    return st.sacn >= 1 && st.channels[7] === 8 && st;
  }, { what: 'the sACN frame' });
  assert.deepEqual(t.channels, [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(t.artnet, later.artnet);
});
