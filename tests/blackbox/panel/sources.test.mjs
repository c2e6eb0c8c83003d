// "/api/sources" of a running bridge through raw sockets: the guard, the document's members and
// types, what hand-made Art-Net and E1.31 sources give, and the bounds when many sources and
// universes flood in.
import { isolate, sleep, slow, startBridge, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { after, before, test } from 'node:test';
import { artDmx, e131, e131Discovery } from '../lib/packets.mjs';
import { post, request, text, tl } from './http.mjs';

const MEMBERS = ['configuredSources', 'desk', 'discoveryMalformed', 'drivingSources', 'lastProtocol', 'merge', 'offered', 'otherNetwork', 'overPriority', 'owners', 'sent', 'sharedTop', 'sources', 'sourcesOmitted', 'topPriority',
  'universe', 'universes', 'universesOmitted', 'untracked', 'uplink', 'uptime', 'versions'];
const SOURCE_MEMBERS = ['address', 'age', 'cid', 'drives', 'name', 'packetsPerSecond', 'priority', 'protocol',
  'reason', 'sharedId', 'universe', 'verdict'];

let bridge, sock;
before(async () => {
  bridge = await startBridge({ settings: { universe: 1 } });
  sock = dgram.createSocket('udp4');
  await new Promise((r) => sock.bind(0, '127.0.0.1', r));
});
after(async () => {
  await new Promise((r) => sock.close(r));
  await bridge.stop();
});

async function sources() {
  const r = await request('GET', '/api/sources');
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'application/json');
  const body = text(r);
  assert.ok(body.endsWith('}\n'), 'the document and a line feed');
  const doc = JSON.parse(body);
  assert.deepEqual(Object.keys(doc), MEMBERS, 'members in byte order of their names');
  doc.bytes = r.body.length;
  return doc;
}

const send = (packet, port) => new Promise((r) => sock.send(packet, port, '127.0.0.1', r));

// Keeps sending the packets of `make(round)` every 100 ms (sources are heard for 2.5 s) until stopped.
function keepSending(make) {
  let round = 0;
  let busy = false;
  const timer = setInterval(async () => {
    if (busy) return;
    busy = true;
    for (const [packet, port] of make(round++)) await send(packet, port);
    busy = false;
  }, 100);
  return () => clearInterval(timer);
}

const cidOf = (n) => n.toString(16).padStart(32, '0');
const uuid = (hex) => `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;

test('the guard of /api/sources, as of /api/state: other hosts and unmarked POSTs refused, every marked method served', async () => {
  for (const [method, host, headers, status] of [
    ['GET', 'localhost:6460', {}, 200],
    ['GET', 'LOCALHOST:6460', {}, 403],
    ['GET', 'evil.example:6460', {}, 403],
    ['GET', '127.0.0.1', {}, 403],
    ['POST', '127.0.0.1:6460', {}, 403],
    ['POST', '127.0.0.1:6460', { 'X-TL': '0' }, 403],
    ['POST', '127.0.0.1:6460', tl, 200],
  ]) {
    const r = await request(method, '/api/sources', { host, headers });
    assert.equal(r.status, status, `${method} Host ${host} ${JSON.stringify(headers)}`);
    if (status === 403) assert.equal(text(r), 'refusé\n');
    else assert.equal(r.headers['content-type'], 'application/json');
  }
  // Exact path only: the others get the page.
  for (const p of ['/api/sources/', '/api/sourcesx']) {
    assert.match((await request('GET', p)).headers['content-type'], /^text\/html/, p);
  }
});

test('before any DMX: no source, no universe, the time since start', async () => {
  const d = await sources();
  assert.deepEqual({ ...d, uptime: 0, bytes: 0, versions: null }, {
    configuredSources: 0, desk: { fresh: false, lost: false, quiet: false, silentFor: -1 }, discoveryMalformed: 0, drivingSources: 0, lastProtocol: null, merge: 'htp', offered: [], otherNetwork: { artnet: 0, sacn: 0 }, overPriority: 0, owners: Array(8).fill(null), sent: null, sharedTop: false, sources: [], sourcesOmitted: 0, topPriority: null,
    universe: 1, universes: [], universesOmitted: 0, untracked: 0, uplink: { fresh: false, refusal: null }, uptime: 0, bytes: 0,
    versions: null,
  });
  assert.ok(d.uptime > 0 && d.uptime < 300, `uptime ${d.uptime}`);
  await sleep(1100);
  assert.ok((await sources()).uptime >= d.uptime + 1, 'the time since start goes on');
});

test('the versions of the events and the settings: the same while nothing happens, another with each event and each byte of the settings', async () => {
  const versions = async () => (await sources()).versions;
  const settingsBody = async () => text(await request('GET', '/api/settings'));
  const first = await versions();
  assert.deepEqual(Object.keys(first), ['events', 'settings']);
  for (const v of Object.values(first)) assert.ok(typeof v === 'string' && v !== '', JSON.stringify(first));
  await sleep(1200);
  assert.deepEqual(await versions(), first, 'nothing happened for a second and more');
  const atFirst = JSON.parse(await settingsBody());
  // Each save, and whether the journal gains an event and the settings document changes; the
  // settings as they were at first give their first version again.
  const cases = [
    ['the start address: an event, the settings document as it was', { address: 7 }, true, false],
    ['the merge rule: an event and the settings document', { merge: 'ltp' }, true, true],
    ['the silence setting', { silence: 'black', silenceSeconds: 9 }, true, true],
    ['a save that changes nothing', { merge: 'ltp' }, false, false],
    ['all back as at first', { address: 1, merge: atFirst.merge, silence: atFirst.silence, silenceSeconds: atFirst.silenceSeconds }, true, 'first'],
  ];
  let was = first, wasBody = await settingsBody();
  for (const [what, change, event, settings] of cases) {
    assert.equal((await post('/api/config', JSON.stringify({ universe: 1, ...change }))).status, 200, what);
    const now = await versions();
    const body = await settingsBody();
    assert.equal(now.events !== was.events, event, `${what}: the events version ${was.events} → ${now.events}`);
    if (settings === 'first') assert.equal(now.settings, first.settings, what);
    else assert.equal(now.settings !== was.settings, settings, `${what}: the settings version`);
    assert.equal(body !== wasBody, now.settings !== was.settings, `${what}: the settings version moves with the document`);
    assert.deepEqual(await versions(), now, `${what}: read again at once`);
    [was, wasBody] = [now, body];
  }
});

test('Art-Net on universe 0, two sACN desks at the top priority of universe 1, a backup and a visualiser', async () => {
  const desks = [
    { cid: cidOf(0xa1), name: 'Console A', priority: 120 },
    { cid: cidOf(0xa2), name: 'Console <B> & co', priority: 120 },
    { cid: cidOf(0xb0), name: 'Secours', priority: 80 },
    { cid: cidOf(0xc0), name: 'Visualiseur', priority: 150, options: 0x80 },
  ];
  const stop = keepSending((round) => [
    [artDmx(0, [1, 2, 3]), 6454],
    ...desks.map((d) => [e131(1, [round & 0xff, 7, 7], { ...d, sequence: round }), 5568]),
  ]);
  try {
    const d = await waitFor(async () => {
      const doc = await sources();
      return doc.sources.length === 5 && doc.sources.every((s) => s.packetsPerSecond > 0) && doc;
    }, { timeout: 15000, what: 'five sources with a rate' });
    assert.equal(d.configuredSources, 4);
    assert.equal(d.drivingSources, 2, 'the two desks at 120, not the backup nor the visualiser');
    assert.equal(d.sharedTop, true, 'two desks at 120 merged');
    assert.equal(d.topPriority, 120, 'preview data does not rank');
    assert.equal(d.lastProtocol, 'sacn');
    for (const s of d.sources) {
      assert.deepEqual(Object.keys(s), SOURCE_MEMBERS);
      assert.equal(s.address, '127.0.0.1');
      assert.ok(s.age >= 0 && s.age < 2.5, `age ${s.age}`);
    }
    // The configured universe's sources come first.
    assert.deepEqual(d.sources.map((s) => s.universe), [1, 1, 1, 1, 0]);
    const by = Object.fromEntries(d.sources.map((s) => [s.name ?? 'artnet', s]));
    assert.deepEqual(Object.keys(by).sort(), ['Console <B> & co', 'Console A', 'Secours', 'Visualiseur', 'artnet']);
    const pick = ({ protocol, cid, priority, drives, reason, universe }) => ({ protocol, cid, priority, drives, reason, universe });
    assert.deepEqual(pick(by['Console A']), { protocol: 'sacn', cid: uuid(cidOf(0xa1)), priority: 120, drives: true, reason: null, universe: 1 });
    assert.deepEqual(pick(by['Console <B> & co']), { protocol: 'sacn', cid: uuid(cidOf(0xa2)), priority: 120, drives: true, reason: null, universe: 1 });
    assert.deepEqual(pick(by.Secours), { protocol: 'sacn', cid: uuid(cidOf(0xb0)), priority: 80, drives: false, reason: 'outranked', universe: 1 });
    assert.deepEqual(pick(by.Visualiseur), { protocol: 'sacn', cid: uuid(cidOf(0xc0)), priority: 150, drives: false, reason: 'preview', universe: 1 });
    assert.deepEqual(pick(by.artnet), { protocol: 'artnet', cid: null, priority: null, drives: false, reason: 'otherUniverse', universe: 0 });
    assert.equal(by.artnet.name, null);
    // Rates of about 10 a second each; the universes heard, busiest first.
    for (const s of d.sources) assert.ok(s.packetsPerSecond >= 3 && s.packetsPerSecond <= 30, `${s.name}: ${s.packetsPerSecond}/s`);
    assert.deepEqual(d.universes.map((u) => [u.universe, u.sources]), [[1, 4], [0, 1]]);
    assert.deepEqual(Object.keys(d.universes[0]), ['packetsPerSecond', 'sources', 'universe']);

    // The main desks end their streams: shown as terminated for a moment, the backup takes over.
    stop();
    await sleep(300);
    for (const dk of desks.slice(0, 2)) await send(e131(1, [0, 0, 0], { ...dk, sequence: 200, options: 0x40 }), 5568);
    await send(e131(1, [9, 9, 9], { ...desks[2], sequence: 201 }), 5568);
    // The datagrams are the bridge's to read when send returns, not yet read: the document is
    // asked again until the backup's packet has been taken.
    const roles = (doc) => Object.fromEntries(doc.sources.map((s) => [s.name ?? 'artnet', [s.drives, s.reason]]));
    const ended = await waitFor(async () => {
      const doc = await sources();
      return roles(doc).Secours?.[0] === true && doc;
    }, { what: 'the backup driving the frame' });
    const role = roles(ended);
    assert.deepEqual(role['Console A'], [false, 'ended']);
    assert.deepEqual(role['Console <B> & co'], [false, 'ended']);
    assert.deepEqual(role.Secours, [true, null]);
    assert.equal(ended.sharedTop, false);
    assert.equal(ended.drivingSources, 1);
    assert.equal(ended.topPriority, 80);
  } finally {
    stop();
  }
  // Silent for the loss time: nothing is listed any more, the label stays with the last driver.
  const quiet = await waitFor(async () => {
    const doc = await sources();
    return doc.sources.length === 0 && doc;
  }, { timeout: 10000, what: 'the sources forgotten' });
  assert.deepEqual([quiet.configuredSources, quiet.universes, quiet.topPriority, quiet.lastProtocol], [0, [], null, 'sacn']);
});

test('a flood of made-up sources on many universes: the document stays bounded, the desk of the configured universe first', async () => {
  const desk = { cid: cidOf(0xd0), name: 'Console', priority: 100 };
  let n = 0;
  // Per round: the desk, 40 new E1.31 sources on 40 universes and Art-Net on 40 more, each round
  // with other CIDs and universes.
  const stop = keepSending((round) => {
    const batch = [[e131(1, [50], { ...desk, sequence: round }), 5568]];
    for (let i = 0; i < 40; i++, n++) {
      batch.push([e131(1000 + (n % 900), [1], { cid: cidOf(0x100000 + n), name: `faux ${n}` }), 5568]);
      batch.push([artDmx(2000 + (n % 900), [1]), 6454]);
    }
    return batch;
  });
  try {
    await sleep(3000);
    const d = await sources();
    assert.ok(d.sources.length <= 32, `${d.sources.length} sources listed`);
    assert.ok(d.universes.length <= 16, `${d.universes.length} universes listed`);
    assert.ok(d.sourcesOmitted > 0 && d.universesOmitted > 0, `omitted: ${d.sourcesOmitted} sources, ${d.universesOmitted} universes`);
    assert.equal(d.sources.length + d.sourcesOmitted <= 64, true, 'the table holds 64 rows at most');
    assert.ok(d.bytes < 16384, `${d.bytes} bytes`);
    assert.equal(d.sources[0].name, 'Console', 'the configured universe first');
    assert.deepEqual([d.sources[0].drives, d.configuredSources], [true, 1]);
    // The bridge still answers its other routes at once.
    const r = await request('GET', '/api/state');
    assert.equal(r.status, 200);
  } finally {
    stop();
  }
});

test('universe discovery: a desk\'s two pages make one list, malformed pages are dropped and counted, a flood stays bounded', async () => {
  const main = { cid: cidOf(0xd15c), name: 'Main desk' };
  // The count from which discovery must add nothing, once what the tests before it sent is counted
  // (a slow build may still be reading it).
  let last = -1;
  const before = await waitFor(async () => {
    const x = await bridge.state();
    const still = x.sacn === last;
    last = x.sacn;
    return still && x;
  }, { timeout: 30000 * slow, interval: 500, what: 'the sACN count to hold still' });
  await send(e131Discovery([2, 3, 300], { ...main, page: 0, lastPage: 1 }), 5568);
  await send(e131Discovery([700], { ...main, page: 1, lastPage: 1 }), 5568);
  await send(e131Discovery([5], { cid: cidOf(0x5), name: 'Visu' }), 5568);
  // 126 bytes whose byte 125 is 0 (256's low byte), as a data packet's start code would be.
  const x = e131Discovery([1, 2, 256], { cid: cidOf(0x6), name: 'Console X' });
  assert.deepEqual([x.length, x[125]], [126, 0]);
  await send(x, 5568);
  const good = e131Discovery([9], main);
  const cut = good.subarray(0, good.length - 1);
  for (const bad of [
    e131Discovery([3, 2], main), // unsorted
    e131Discovery([2], { ...main, page: 2, lastPage: 1 }), // page above the last page
    cut, // shorter than its lengths
    Buffer.concat([good, Buffer.from([0x00, 0x0a])]), // more universes than its lengths hold
  ]) await send(bad, 5568);
  const d = await waitFor(async () => { const x = await sources(); return x.discoveryMalformed === 4 && x.offered.length === 3 && x; },
    { what: 'three offering sources and four malformed pages' });
  const byName = Object.fromEntries(d.offered.map((o) => [o.name, o]));
  assert.deepEqual(byName['Main desk'], { address: '127.0.0.1', age: byName['Main desk'].age, cid: uuid(main.cid), name: 'Main desk',
    truncated: false, universes: [2, 3, 300, 700] });
  assert.deepEqual(byName.Visu.universes, [5]);
  assert.deepEqual(byName['Console X'].universes, [1, 2, 256]);
  assert.equal((await bridge.state()).sacn, before.sacn, 'discovery is not DMX data');
  assert.ok(!d.sources.some((s) => s.name === 'Console X'), 'nor a source');

  // Made-up sources by the hundred: a fixed number of rows, the document bounded; they fill the free
  // rows, and never push out the announcements heard within their 25 s.
  for (let i = 0; i < 300; i++) await send(e131Discovery([i + 1, i + 2], { cid: cidOf(0x7000 + i), name: `faux ${i}` }), 5568);
  const flood = await waitFor(async () => { const x = await sources(); return x.offered.some((o) => o.name === 'faux 12') && x; },
    { what: 'the made-up sources in the free rows' });
  assert.equal(flood.offered.length, 16);
  assert.deepEqual(flood.offered.slice(0, 3).map((o) => o.name), ['Main desk', 'Visu', 'Console X'], 'in the order first heard');
  assert.ok(!flood.offered.some((o) => o.name === 'faux 13'), 'no row for a newcomer');
  assert.ok(flood.bytes < 16384, `${flood.bytes} bytes`);
});
