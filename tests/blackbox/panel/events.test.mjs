// "/api/events" of a running bridge through raw sockets: the guard, the members of the document
// and of its events, the bounds of the ring after many events, and the key, which shows only
// masked.
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { post, request, text } from './http.mjs';

const KEY = 'tlb_EventsTest_0123456789';
const KEY2 = 'tlb_EventsOther-ABCDEFGHIJ';
const mask = (k) => k.slice(0, 6) + '…' + k.slice(-4);

let bridge;
before(async () => {
  bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1 } });
});
after(() => bridge?.stop());

async function events() {
  const r = await request('GET', '/api/events');
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'application/json');
  const body = text(r);
  assert.ok(body.endsWith('}\n'), 'the document and a line feed');
  const doc = JSON.parse(body);
  assert.deepEqual(Object.keys(doc), ['count', 'events', 'takeover']);
  for (const e of doc.events) {
    const keys = Object.keys(e);
    assert.deepEqual(keys, [...keys].sort(), 'members in byte order of their names');
    assert.equal(typeof e.age, 'number');
    assert.equal(typeof e.wall, 'number');
  }
  doc.body = body;
  return doc;
}

test('the guard: another Host or a POST without the header is refused; any GET on the path is served', async () => {
  for (const [method, opts] of [['GET', { host: 'localhost:6460' }], ['GET', {}], ['POST', { headers: { 'X-TL': '1' } }]]) {
    const r = await request(method, '/api/events', opts);
    assert.equal(r.status, 200, `${method} ${JSON.stringify(opts)}`);
  }
  for (const [method, opts] of [['GET', { host: 'evil.test:6460' }], ['GET', { host: '127.0.0.1' }], ['POST', {}],
    ['PUT', { headers: { 'X-TL': '0' } }]]) {
    const r = await request(method, '/api/events', opts);
    assert.equal(r.status, 403, `${method} ${JSON.stringify(opts)}`);
    assert.equal(text(r), 'refusé\n');
  }
});

test('the start is the first event; a change of settings lists its members with the key masked', async () => {
  const first = await events();
  assert.equal(first.events[0].kind, 'started');
  assert.ok(first.events[0].age >= 0 && Math.abs(first.events[0].wall - (Date.now() - first.events[0].age * 1000)) < 2000,
    'the wall-clock time and the age tell the same moment');
  assert.equal((await post('/api/config', JSON.stringify({ key: KEY2, universe: 5, address: 9, server: '' }))).status, 200);
  const doc = await events();
  const change = doc.events.at(-1);
  assert.deepEqual({ kind: change.kind, changes: change.changes },
    { kind: 'settings', changes: { address: 9, key: mask(KEY2), universe: 5 } });
  // A save that changes nothing adds nothing.
  assert.equal((await post('/api/config', JSON.stringify({ universe: 5, address: 9 }))).status, 200);
  assert.equal((await events()).count, doc.count);
  for (const k of [KEY, KEY2]) assert.ok(!doc.body.includes(k) && !doc.body.includes(k.slice(4)), 'never the key whole');
});

test('more than 100 events: the latest 100, in the order of their times, and the count of all', async () => {
  const before = (await events()).count;
  for (let i = 0; i < 130; i++) {
    const r = await post('/api/config', JSON.stringify({ key: i % 2 ? KEY : KEY2, universe: 100 + i, address: 1 }));
    assert.equal(r.status, 200);
  }
  const doc = await events();
  assert.equal(doc.count, before + 130);
  assert.equal(doc.events.length, 100);
  assert.deepEqual(doc.events.map((e) => e.changes?.universe), Array.from({ length: 100 }, (_, i) => 130 + i),
    'the 30 oldest gone, the start among them');
  for (let i = 1; i < doc.events.length; i++) assert.ok(doc.events[i - 1].wall <= doc.events[i].wall, 'oldest first');
  for (const k of [KEY, KEY2]) assert.ok(!doc.body.includes(k.slice(4)), 'never the key whole');
  assert.ok(doc.body.length < 100 * 400, `bounded (${doc.body.length} bytes)`);
});
