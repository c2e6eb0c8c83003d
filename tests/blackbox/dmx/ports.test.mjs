// The two receivers' ports: held by another program at start, and what a program started later
// can do beside the bridge.
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { artnetBusy, ramp, sacnBusy, same, untilState } from './helpers.mjs';
import { dmxnetSend, sacnSend } from './senders.mjs';

// Another program's socket on 0.0.0.0:port, as most lighting software opens it.
function hold(port, { reuseAddr = false } = {}) {
  return new Promise((resolve, reject) => {
    const s = dgram.createSocket({ type: 'udp4', reuseAddr });
    s.once('error', reject);
    s.bind(port, '0.0.0.0', () => resolve(s));
  });
}

test('6454 held by another program: the French message, no Art-Net, sACN and the panel carry on', async () => {
  const holder = await hold(6454);
  let stolen = 0;
  holder.on('message', () => { stolen++; });
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  try {
    await sacnSend({ universe: 1, values: ramp(8, 20), dest: '127.0.0.1' });
    await untilState(bridge, (x) => same(x.channels, ramp(8, 20)), 'sACN beside a busy Art-Net port');
    // The receiver tries again for a few seconds before it reports (two bridges starting at once).
    await untilState(bridge, (x) => x.listenError === artnetBusy, 'the Art-Net message');
    await dmxnetSend({ net: 0, subnet: 0, universe: 1, values: ramp(8, 90) });
    await untilState(bridge, () => stolen >= 2, 'the holder to get the ArtDmx');
    const after = await bridge.state();
    assert.equal(after.artnet, 0);
    assert.deepEqual(after.channels, ramp(8, 20));
  } finally {
    await bridge.stop();
    holder.close();
  }
});

test('5568 held without address reuse: the sACN sentence; Art-Net carries on', async () => {
  const holder = await hold(5568);
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  try {
    await dmxnetSend({ net: 0, subnet: 0, universe: 1, values: ramp(8, 70) });
    await untilState(bridge, (x) => same(x.channels, ramp(8, 70)), 'Art-Net beside a busy sACN port');
    const s = await untilState(bridge, (x) => x.listenError === sacnBusy, 'the sACN message');
    assert.equal(s.sacn, 0);
  } finally {
    await bridge.stop();
    holder.close();
  }
});

test('both ports held: both sentences, Art-Net first', async () => {
  const holders = [await hold(6454), await hold(5568)];
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  try {
    await untilState(bridge, (x) => x.listenError === `${artnetBusy} ${sacnBusy}`, 'both messages');
  } finally {
    await bridge.stop();
    for (const h of holders) h.close();
  }
});

test('beside a running bridge, 6454 cannot be taken even with address reuse; 5568 can be shared', async () => {
  const bridge = await startBridge({ settings: { universe: 2, address: 1 } });
  try {
    // What dmxnet does for its listener when not told another port: 6454 with address reuse.
    await assert.rejects(hold(6454, { reuseAddr: true }), { code: 'EADDRINUSE' });
    await assert.rejects(hold(6454), { code: 'EADDRINUSE' });

    // Another sACN receiver on the same computer listens beside the bridge; both get the multicast.
    const other = await hold(5568, { reuseAddr: true });
    other.addMembership('239.255.0.2', '127.0.0.1');
    let seen = 0;
    other.on('message', () => { seen++; });
    try {
      await sacnSend({ universe: 2, values: ramp(8, 3) });
      const s = await untilState(bridge, (x) => same(x.channels, ramp(8, 3)), 'multicast beside another receiver');
      assert.equal(s.listenError, '');
      await untilState(bridge, () => seen === 1, 'the other receiver to get it too');
    } finally {
      other.close();
    }
  } finally {
    await bridge.stop();
  }
});
