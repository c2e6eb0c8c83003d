// The two receivers' ports: held by another program at start, and what a program started later
// can do beside the bridge.
import { isolate, panelJSON, slow, startBridge, target, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { artnetBusy, portsBound, ramp, sacnBusy, same, untilState } from './helpers.mjs';
import { dmxnetSend, sacnSend } from './senders.mjs';

// Another program's socket on 0.0.0.0:port, as most lighting software opens it.
function hold(port, { reuseAddr = false } = {}) {
  return new Promise((resolve, reject) => {
    const s = dgram.createSocket({ type: 'udp4', reuseAddr });
    s.once('error', reject);
    s.bind(port, '0.0.0.0', () => resolve(s));
  });
}

// What taking the port gives: the error's code, or 'taken' (that socket is closed again at once).
const tryHold = (port, options) => hold(port, options).then((s) => { s.close(); return 'taken'; }, (e) => e.code);

// Another program's socket, closed when the test ends.
async function held(t, port, options) {
  const s = await hold(port, options);
  t.after(() => s.close());
  return s;
}

test('6454 held by another program: the French message, no Art-Net, sACN and the panel carry on', async (t) => {
  const holder = await held(t, 6454);
  let stolen = 0;
  holder.on('message', () => { stolen++; });
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  await sacnSend({ universe: 1, values: ramp(8, 20), dest: '127.0.0.1' });
  await untilState(bridge, (x) => same(x.channels, ramp(8, 20)), 'sACN beside a busy Art-Net port');
  // The receiver tries again for a few seconds before it reports (two bridges starting at once).
  await untilState(bridge, (x) => x.listenError === artnetBusy, 'the Art-Net message');
  await dmxnetSend({ net: 0, subnet: 0, universe: 1, values: ramp(8, 90) });
  await untilState(bridge, () => stolen >= 2, 'the holder to get the ArtDmx');
  const after = await bridge.state();
  assert.equal(after.artnet, 0);
  assert.deepEqual(after.channels, ramp(8, 20));
});

test('5568 held without address reuse: the sACN sentence; Art-Net carries on', async (t) => {
  await held(t, 5568);
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  await dmxnetSend({ net: 0, subnet: 0, universe: 1, values: ramp(8, 70) });
  await untilState(bridge, (x) => same(x.channels, ramp(8, 70)), 'Art-Net beside a busy sACN port');
  const s = await untilState(bridge, (x) => x.listenError === sacnBusy, 'the sACN message');
  assert.equal(s.sacn, 0);
});

test('both ports held: both sentences, Art-Net first', async (t) => {
  await held(t, 6454);
  await held(t, 5568);
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  await untilState(bridge, (x) => x.listenError === `${artnetBusy} ${sacnBusy}`, 'both messages');
});

test('beside a running bridge, 6454 cannot be taken even with address reuse; 5568 can be shared', async (t) => {
  const bridge = await startBridge({ settings: { universe: 2, address: 1 } });
  t.after(() => bridge.stop());
  await portsBound();
  // What dmxnet does for its listener when not told another port: 6454 with address reuse.
  assert.equal(await tryHold(6454, { reuseAddr: true }), 'EADDRINUSE');
  assert.equal(await tryHold(6454), 'EADDRINUSE');

  // Another sACN receiver on the same computer listens beside the bridge; both get the multicast.
  const other = await held(t, 5568, { reuseAddr: true });
  other.addMembership('239.255.0.2', '127.0.0.1');
  let seen = 0;
  other.on('message', () => { seen++; });
  await sacnSend({ universe: 2, values: ramp(8, 3) });
  const s = await untilState(bridge, (x) => same(x.channels, ramp(8, 3)), 'multicast beside another receiver');
  assert.equal(s.listenError, '');
  await untilState(bridge, () => seen === 1, 'the other receiver to get it too');
});

// Another lighting program holds the port at start and is closed later: the receiver takes the
// port back by itself, its sentence leaves listenError (the other receiver's stays), and the
// journal says both.
for (const row of [
  { port: 6454, busy: artnetBusy, send: () => dmxnetSend({ net: 0, subnet: 0, universe: 1, values: ramp(8, 40) }), values: ramp(8, 40) },
  { port: 5568, busy: sacnBusy, send: () => sacnSend({ universe: 1, values: ramp(8, 60), dest: '127.0.0.1' }), values: ramp(8, 60) },
]) {
  test(`${row.port} held at start, then released: taken back within one try, listenError empty`, async (t) => {
    const holder = await hold(row.port);
    let released = false;
    const release = () => { if (!released) { released = true; holder.close(); } };
    t.after(release);
    const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
    t.after(() => bridge.stop());
    await untilState(bridge, (x) => x.listenError === row.busy, 'the busy message');
    release();
    const freedAt = Date.now();
    // The receiver tries every 2 s: the message (the page's « Port occupé ») is gone within one try
    // and a margin.
    const oneTry = 2000 + (target === 'wine' ? 2500 : 1000) * slow;
    await untilState(bridge, (x) => x.listenError === '', 'listenError cleared', 10000 * slow);
    const cleared = Date.now() - freedAt;
    assert.ok(cleared < oneTry, `cleared ${cleared} ms after the release, not within ${oneTry} ms`);
    await waitFor(async () => {
      await row.send();
      return same((await bridge.state()).channels, row.values);
    }, { timeout: 15000 * slow, interval: 200, what: `DMX on ${row.port}` });
    assert.ok(Date.now() - freedAt < 10000 * slow, 'within seconds');
    const { events } = await panelJSON('/api/events');
    const kinds = events.filter((e) => e.port === row.port).map((e) => e.kind);
    assert.deepEqual(kinds, ['portBusy', 'portFreed']);
  });
}
