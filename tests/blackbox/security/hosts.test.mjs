// Who may talk to the panel: a request that does not name the panel by one of its two loopback
// names is refused on every route and for every method, even with the panel's own header, and no
// answer ever invites another origin in (no Access-Control-Allow-* header, pre-flights included).
// This is what keeps a web page that rebinds its name to 127.0.0.1, or any other site the operator
// visits, away from the settings.
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { request, tl } from '../panel/http.mjs';

const refused = Buffer.from([0x72, 0x65, 0x66, 0x75, 0x73, 0xc3, 0xa9, 0x0a]);  // "refusé" and a line feed
const routes = ['/', '/api/state', '/api/config', '/api/quit', '/inconnu'];
const methods = ['GET', 'HEAD', 'POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS'];
// A body that would change the settings if it got through.
const change = '{"universe":9,"address":9,"server":"https://evil.example"}';

let bridge;
before(async () => {
  bridge = await startBridge({ settings: { universe: 2, address: 3, server: 'https://show.test' } });
});
after(() => bridge?.stop());

// The names of the Access-Control-Allow-* headers of an answer, read from its raw head.
function allowHeaders(r) {
  const end = r.buffer.indexOf('\r\n\r\n');
  const head = r.buffer.subarray(0, end < 0 ? r.buffer.length : end).toString('latin1');
  return head.split('\r\n').slice(1).filter((l) => /^access-control-allow-/i.test(l));
}

// Runs the requests a few at a time; resolves with [case, answer] pairs in order.
async function all(cases, send, width = 8) {
  const out = [];
  for (let i = 0; i < cases.length; i += width) {
    const part = cases.slice(i, i + width);
    out.push(...(await Promise.all(part.map(send))).map((r, j) => [part[j], r]));
  }
  return out;
}

test('Host values other than 127.0.0.1:6460 and localhost:6460: 403 on every route, for every method', async () => {
  const hosts = [
    { host: 'evil.example' },
    { host: 'evil.example:6460' },
    { host: 'localhost.evil' },
    { host: 'localhost.evil:6460' },
    { host: 'localhost:6460.evil' },
    { host: '127.0.0.1:6461' },
    { host: '127.0.0.1' },  // without the port
    { host: 'localhost' },
    { host: 'LOCALHOST:6460' },
    { host: '[::1]:6460' },
    { host: '0.0.0.0:6460' },
    { host: '127.0.0.2:6460' },
    { host: '' },
    { host: null },  // no Host header at all
    { host: null, version: '1.0' },
    // The authority of an absolute request target counts, not the Host header beside it.
    { host: '127.0.0.1:6460', absolute: 'http://evil.example:6460' },
  ];
  const cases = [];
  for (const h of hosts) for (const path of routes) for (const method of methods) cases.push({ ...h, path, method });
  const answers = await all(cases, (c) => request(c.method, (c.absolute ?? '') + c.path, {
    host: c.host,
    version: c.version,
    // Everything else a passing request would carry: the panel's header, an origin, a pre-flight's
    // questions, a settings change.
    headers: {
      ...tl,
      Origin: 'http://evil.example',
      ...(c.method === 'OPTIONS' ? { 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'x-tl, content-type' } : {}),
    },
    body: ['POST', 'PUT', 'PATCH'].includes(c.method) ? change : undefined,
  }));
  for (const [c, r] of answers) {
    const what = `${c.method} ${c.absolute ?? ''}${c.path} Host ${JSON.stringify(c.host)} HTTP/${c.version ?? '1.1'}`;
    assert.equal(r.status, 403, what);
    assert.deepEqual(r.body, c.method === 'HEAD' ? Buffer.alloc(0) : refused, what);
    assert.deepEqual(allowHeaders(r), [], what);
  }
  assert.ok(bridge.running, 'no stop request got through');
  const s = await bridge.state();
  assert.deepEqual([s.universe, s.address, s.server], [2, 3, 'https://show.test'], 'no change got through');
});

test('no answer of any route carries an Access-Control-Allow-* header, pre-flights and errors included', async () => {
  const origins = [undefined, 'http://127.0.0.1:6460', 'http://localhost:6460', 'http://evil.example', 'null'];
  const cases = [];
  for (const host of ['127.0.0.1:6460', 'localhost:6460']) {
    for (const origin of origins) {
      for (const path of routes) {
        // Pre-flights as a browser sends them (without the panel's header, which it only announces),
        // and the same with it.
        for (const headers of [{}, tl]) {
          cases.push({ host, method: 'OPTIONS', path, headers: { ...headers, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'x-tl, content-type' }, origin });
        }
        for (const method of ['GET', 'HEAD', 'DELETE']) cases.push({ host, method, path, headers: tl, origin });
      }
      // Answers of every kind: the settings taken, refused as unreadable, refused for the key.
      for (const body of ['{"universe":2,"address":3}', '{', '{"key":"nokey"}']) {
        cases.push({ host, method: 'POST', path: '/api/config', headers: tl, body, origin });
      }
      cases.push({ host, method: 'POST', path: '/api/config', headers: {}, body: '{}', origin });
    }
  }
  const answers = await all(cases, (c) => request(c.method, c.path, {
    host: c.host, body: c.body, headers: { ...c.headers, ...(c.origin ? { Origin: c.origin } : {}) },
  }));
  const statuses = new Set();
  for (const [c, r] of answers) {
    const what = `${c.method} ${c.path} Host ${c.host} Origin ${c.origin} ${JSON.stringify(c.headers)}`;
    assert.ok(r.status, `${what}: answered`);
    statuses.add(r.status);
    assert.deepEqual(allowHeaders(r), [], what);
  }
  assert.deepEqual([...statuses].sort(), [200, 400, 403], 'the table met each kind of answer');
  // The last route: a stop request that is served. Its answer carries none either.
  const r = await request('POST', '/api/quit', { headers: { ...tl, Origin: 'http://127.0.0.1:6460' } });
  assert.equal(r.status, 200);
  assert.deepEqual(allowHeaders(r), []);
  assert.equal(await bridge.exited, 0);
});
