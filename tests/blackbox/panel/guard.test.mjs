// The panel's door: which requests a running bridge serves, refuses or sends to the page, sent as
// raw bytes so that the Host value is exactly the case's own.
import { builtPage, isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { request, tl, text } from './http.mjs';

const page = readFileSync(builtPage);
const csp = "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:";
const refused = Buffer.from([0x72, 0x65, 0x66, 0x75, 0x73, 0xc3, 0xa9, 0x0a]);  // "refusé" and a line feed

let bridge;
before(async () => {
  bridge = await startBridge({ settings: { universe: 2, address: 3, server: 'https://show.test' } });
});
after(() => bridge?.stop());

// An answer to HEAD carries the headers of the refusal only, never its body.
function assertRefused(r, what, head = false) {
  assert.equal(r.status, 403, what);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', what);
  assert.equal(r.headers['x-content-type-options'], 'nosniff', what);
  assert.equal(Number(r.headers['content-length']), refused.length, what);
  assert.deepEqual(r.body, head ? Buffer.alloc(0) : refused, what);
}

function assertPage(r, what) {
  assert.equal(r.status, 200, what);
  assert.equal(r.headers['content-type'], 'text/html; charset=utf-8', what);
  assert.equal(r.headers['content-security-policy'], csp, what);
  assert.deepEqual(r.body, page, what);
}

test('Host values: the two loopback names with the port pass, everything else is refused', async () => {
  const cases = [
    { host: '127.0.0.1:6460', ok: true },
    { host: 'localhost:6460', ok: true },
    { host: 'LOCALHOST:6460', ok: false },
    { host: 'localhost', ok: false },
    { host: '127.0.0.1', ok: false },
    { host: '[::1]:6460', ok: false },
    { host: '', ok: false },
    { host: null, ok: false, version: '1.0' },  // no Host header at all
    { host: '127.0.0.1:6461', ok: false },
    { host: '127.0.0.1:06460', ok: false },
    { host: 'attacker.example:6460', ok: false },
  ];
  for (const c of cases) {
    const r = await request('GET', '/', { host: c.host, version: c.version });
    const what = `Host ${JSON.stringify(c.host)}`;
    if (c.ok) assertPage(r, what);
    else assertRefused(r, what);
  }
});

test('an absolute request target is judged by its own authority', async () => {
  assertRefused(await request('GET', 'http://attacker.example:6460/'), 'other authority, good Host header');
  assertRefused(await request('GET', 'http://attacker.example:6460/api/state'), 'other authority on the state');
  const r = await request('GET', 'http://localhost:6460/api/state', { host: 'attacker.example:6460' });
  assert.equal(r.status, 200);
  assert.equal(JSON.parse(text(r)).universe, 2);
});

test('an absolute request target that is no http URL: 400, whatever the Host header, and nothing done', async () => {
  const targets = [
    'x://127.0.0.1:6460/api/state', 'https://127.0.0.1:6460/api/state', 'ws://localhost:6460/api/state',
    'localhost:6460', 'http:/api/state', 'http://127.0.0.1:6460x/api/state',
  ];
  for (const target of targets) {
    for (const host of ['evil.com', '127.0.0.1:6460']) {
      const what = `GET ${target} Host ${host}`;
      const r = await request('GET', target, { host });
      assert.equal(r.status, 400, what);
      assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', what);
      assert.deepEqual(r.body, refused, what);
    }
    const change = await request('POST', target.replace('/api/state', '/api/config'), { headers: tl, body: '{"universe":9}' });
    assert.equal(change.status, 400, `POST ${target}`);
  }
  // An http target in capitals is still the panel's own.
  assert.equal((await request('GET', 'HTTP://127.0.0.1:6460/api/state', { host: 'evil.com' })).status, 200);
  assert.equal((await bridge.state()).universe, 2);
});

test('methods other than GET need X-TL with the fixed value', async () => {
  const cases = [
    { headers: {}, ok: false },
    { headers: { 'X-TL': '1' }, ok: true },
    { headers: { 'x-tl': '1' }, ok: true },
    { headers: { 'X-TL': '01' }, ok: false },
    { headers: { 'X-TL': '2' }, ok: false },
    { headers: { 'X-TL': '' }, ok: false },
  ];
  for (const c of cases) {
    // A stop request that passes ends the bridge: POST the page instead, which every method reaches.
    const r = await request('POST', '/', { headers: c.headers, body: '{}' });
    const what = `POST with ${JSON.stringify(c.headers)}`;
    if (c.ok) assertPage(r, what);
    else assertRefused(r, what);
  }
  assertRefused(await request('PUT', '/api/config', { body: '{"universe":9}' }), 'PUT without X-TL');
  assertRefused(await request('OPTIONS', '/api/config', { headers: { Origin: 'http://attacker.example' } }), 'pre-flight');
  assertRefused(await request('get', '/'), 'lower-case get is no GET');
  assert.equal((await bridge.state()).universe, 2);
});

test('HEAD: refused without X-TL; with it the page headers and no body', async () => {
  assertRefused(await request('HEAD', '/'), 'HEAD without X-TL', true);
  const r = await request('HEAD', '/', { headers: tl });
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'text/html; charset=utf-8');
  assert.equal(r.headers['content-security-policy'], csp);
  assert.equal(Number(r.headers['content-length']), page.length);
  assert.ok(r.buffer.toString('latin1').endsWith('\r\n\r\n'), 'nothing after the headers');
});

test('every other path gets the page; GET on the two POST routes gets an empty 200 and changes nothing', async () => {
  for (const p of ['/inconnu', '/api/state/', '/api/statex', '/api/config/', '/index.html', '/?x=1'])
    assertPage(await request('GET', p), p);
  for (const p of ['/api/config', '/api/quit']) {
    const r = await request('GET', p);
    assert.equal(r.status, 200, p);
    assert.equal(r.body.length, 0, p);
    assert.equal(r.headers['content-type'], undefined, p);
    assert.equal(r.headers['content-length'], '0', p);
  }
  const s = await bridge.state();
  assert.deepEqual([s.universe, s.address, s.server], [2, 3, 'https://show.test']);
  assert.ok(bridge.running);
});

test('the settings document: guarded as the state document is, compact, a line feed after', async () => {
  for (const [method, host, headers, status] of [
    ['GET', '127.0.0.1:6460', {}, 200],
    ['GET', 'localhost:6460', { 'Sec-Fetch-Site': 'same-origin' }, 200],
    ['GET', 'attacker.example:6460', {}, 403],
    ['GET', '127.0.0.1:6460', { Origin: 'http://attacker.example' }, 403],
    ['GET', '127.0.0.1:6460', { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'no-cors', 'Sec-Fetch-Dest': 'script' }, 403],
    ['POST', '127.0.0.1:6460', {}, 403],
    ['POST', '127.0.0.1:6460', tl, 200],
  ]) {
    const r = await request(method, '/api/settings', { host, headers });
    const what = `${method} Host ${host} ${JSON.stringify(headers)}`;
    if (status === 403) {
      assertRefused(r, what);
      continue;
    }
    assert.equal(r.status, 200, what);
    assert.equal(r.headers['content-type'], 'application/json', what);
    // The networks are this computer's: none but loopback in the test's namespace.
    assert.equal(text(r), '{"merge":"htp","network":null,"networks":[],"silence":"hold","silenceSeconds":5}\n', what);
  }
  for (const p of ['/api/settings/', '/api/settingsx']) assertPage(await request('GET', p), p);
});

test('the state document: application/json, compact, 14 members in byte order, a line feed after', async () => {
  const r = await request('GET', '/api/state');
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'application/json');
  const body = text(r);
  assert.ok(body.endsWith('}\n'));
  assert.ok(!/[ \n]/.test(body.slice(0, -1)), 'compact');
  const doc = JSON.parse(body);
  assert.deepEqual(Object.keys(doc), ['address', 'artnet', 'channels', 'configured', 'error', 'ips', 'key', 'lastIn',
    'lastOut', 'listenError', 'sacn', 'server', 'universe', 'version']);
  assert.equal(r.headers['access-control-allow-origin'], undefined);
  // Kept by a browser only to be asked again with its tag (state.test.mjs): never taken as fresh.
  assert.equal(r.headers['cache-control'], 'no-cache');
  // HTTP/1.0 and a body on a GET are served the same way.
  const old = await request('GET', '/api/state', { version: '1.0', body: 'ignored' });
  assert.equal(old.status, 200);
  assert.match(old.buffer.toString('latin1'), /^HTTP\/1\.0 200 /);
});
