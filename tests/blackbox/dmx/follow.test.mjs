// The sACN receiver follows the configured universe and the interfaces while it runs: a change of
// universe (through the panel's API and through its page) leaves the old group and joins the new one
// on every interface, an interface that appears after the start is joined within a few seconds, and
// the next multicast packet of the new universe arrives. /proc/net/igmp, the system's own list of this
// namespace's memberships, is the witness of the joins; OLA's olad (over a veth pair made after the
// bridge started) and npm sacn are the senders.
//
// Also here: slots that a packet does not carry keep their values, across a universe change, with
// real senders (OLA's ola_set_dmx sends exactly the values it is given: 3 values give a 4-slot ArtDmx
// and a 3-slot E1.31 packet; npm dmxnet always sends 512) and hand-made packets at addresses 1 and 505.
import { isolate, panelGet, sleep, slow, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { launchBrowser, openPanel, waitLine, SAVED } from '../../browser/lib/panel.mjs';
import { artDmx, e131 } from '../lib/packets.mjs';
import { portsBound, ramp, same, untilGroups, untilState } from './helpers.mjs';
import { olaRig } from './ola.mjs';
import { dmxnetSend, sacnSend } from './senders.mjs';

async function configure(settings) {
  const r = await panelGet('/api/config', { method: 'POST', headers: { 'X-TL': '1', 'Content-Type': 'application/json' },
    body: JSON.stringify(settings) });
  assert.equal(r.status, 200, await r.text());
}

test('OLA over a veth made after the start: joined there; a universe change through the API moves the group', { timeout: 180000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1, address: 2 } });
  t.after(() => bridge.stop());
  await untilGroups('lo', { want: ['239.255.0.1'] }, 'the start-time group on lo');

  // The lighting network's cable plugged in after the bridge started.
  const rig = await olaRig({ e131: [1, 5] });
  t.after(() => rig.close());
  await untilGroups(rig.dev, { want: ['239.255.0.1'] }, 'the group joined on the new interface');
  rig.set(1, ramp(9, 10));
  let s = await untilState(bridge, (x) => same(x.channels, ramp(8, 11)), 'universe 1 over the new interface');
  assert.equal(s.sacn, 1);

  await configure({ universe: 5, address: 2 });
  for (const dev of ['lo', rig.dev]) {
    await untilGroups(dev, { want: ['239.255.0.5'], gone: ['239.255.0.1'] }, `${dev}: group 5 joined, group 1 left`);
  }
  // A real desk sends one packet per change here (olad repeats nothing): this one must arrive.
  rig.set(5, [200, 3, 2, 1]);
  s = await untilState(bridge, (x) => same(x.channels, [3, 2, 1, 0, 0, 0, 0, 0]),
    'the first packet of universe 5, short: no value of universe 1 shows');
  assert.equal(s.sacn, 2);

  rig.set(1, ramp(9, 100)); // the group left: this never arrives
  rig.set(5, [200, 7]);     // slot 2 only: slots 3 and 4 keep 2 and 1
  s = await untilState(bridge, (x) => same(x.channels, [7, 2, 1, 0, 0, 0, 0, 0]), 'the short change of universe 5');
  assert.equal(s.sacn, 3, 'nothing of the group left');
  assert.equal(s.listenError, '');
});

test('npm sacn multicast after a universe change through the page’s settings form', { timeout: 120000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 3, address: 1 } });
  t.after(() => bridge.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await untilGroups('lo', { want: ['239.255.0.3'] }, 'the start-time group');

  const page = await openPanel(browser);
  await page.getByLabel('Univers DMX').fill('300');
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await waitLine(page, 'saved', SAVED);
  await untilGroups('lo', { want: ['239.255.1.44'], gone: ['239.255.0.3'] }, 'group 300 joined, group 3 left');

  await sacnSend({ universe: 300, values: ramp(8, 60) }); // once, to 239.255.1.44
  const s = await untilState(bridge, (x) => same(x.channels, ramp(8, 60)), 'the multicast frame of universe 300');
  assert.equal(s.universe, 300);
  assert.equal(s.sacn, 1);
});

test('an interface that goes does no harm; one that comes back is joined again', { timeout: 120000 * slow }, async (t) => {
  const { vethPeer } = await import('./ola.mjs');
  const bridge = await startBridge({ settings: { universe: 9, address: 1 } });
  t.after(() => bridge.stop());
  let peer = vethPeer({ index: 1 });
  await untilGroups(peer.dev, { want: ['239.255.0.9'] }, 'joined on the first veth');
  peer.close();
  await untilState(bridge, (x) => x.listenError === '', 'the panel still answering');
  await sacnSend({ universe: 9, values: ramp(8, 20) });
  await untilState(bridge, (x) => same(x.channels, ramp(8, 20)), 'multicast on lo still arriving');
  // The same name and address again at once: the system dropped the membership with the old device.
  peer = vethPeer({ index: 1 });
  t.after(() => peer.close());
  await untilGroups(peer.dev, { want: ['239.255.0.9'] }, 'joined on the veth made again');
  // Multicast from inside the peer's namespace, routed over the veth.
  assert.equal(peer.inside(['ip', 'route', 'add', '224.0.0.0/4', 'dev', 'ponto1']).status, 0);
  await sacnSend({ universe: 9, values: ramp(8, 30), netns: peer.ns });
  await untilState(bridge, (x) => same(x.channels, ramp(8, 30)), 'multicast over the veth made again');
});

test('short ArtDmx and E1.31 by hand at addresses 1 and 505, across a universe change', { timeout: 120000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 2, address: 1 } });
  t.after(() => bridge.stop());
  const sock = dgram.createSocket('udp4');
  t.after(() => sock.close());
  const send = (b, port) => new Promise((r, j) => sock.send(b, port, '127.0.0.1', (e) => (e ? j(e) : r())));
  await portsBound();
  let sent = 0;
  // Sends and waits until the bridge has counted it, so that each step sees the one before.
  const step = async (b, port, want, what) => {
    await send(b, port);
    sent++;
    return untilState(bridge, (x) => x.artnet + x.sacn === sent && same(x.channels, want), what);
  };

  await step(artDmx(2, ramp(512, 1)), 6454, ramp(8, 1), 'a full frame');
  await step(artDmx(2, [100, 101], { slots: 2 }), 6454, [100, 101, 3, 4, 5, 6, 7, 8], '2 slots change 2 channels');
  // An E1.31 source beside the Art-Net sender, at the same priority: merged, the highest of each
  // channel it reaches.
  await step(e131(2, [50, 51, 52]), 5568, [100, 101, 52, 4, 5, 6, 7, 8], '3 E1.31 slots merged into 3 channels');
  await step(artDmx(2, [], { slots: 0 }), 6454, [100, 101, 52, 4, 5, 6, 7, 8], 'no slot changes nothing');
  await sleep(600);
  let s = await step(e131(2, [], { sequence: 1 }), 5568, [100, 101, 52, 4, 5, 6, 7, 8], '126 bytes change nothing');
  await untilState(bridge, (x) => x.lastIn >= 0 && x.lastIn < 0.5, 'an empty packet refreshing lastIn');

  await configure({ universe: 4, address: 505 });
  // Until a packet of universe 4 comes, the panel keeps the values it shows.
  s = await step(artDmx(2, ramp(512, 9)), 6454, [100, 101, 52, 4, 5, 6, 7, 8], 'universe 2 now only counted');
  // The first packet after the change reaches slots 505 and 506 only: the others are 0, not the
  // values of universe 2 or of slots 1 to 8.
  await step(artDmx(4, Array(504).fill(77).concat([1, 2]), { slots: 506 }), 6454, [1, 2, 0, 0, 0, 0, 0, 0],
    'slots 505-506 only after the change');
  await step(artDmx(4, [201, 202, 203, 204, 205, 206, 207, 208], { at: 505 }), 6454, [201, 202, 203, 204, 205, 206, 207, 208],
    'a full frame at 505');
  await step(artDmx(4, ramp(504, 1), { slots: 504 }), 6454, [201, 202, 203, 204, 205, 206, 207, 208],
    '504 slots reach nothing at 505: no blackout');
  await step(e131(4, Array(510).fill(250)), 5568, [250, 250, 250, 250, 250, 250, 207, 208], '510 E1.31 slots reach six');
  // The E1.31 source ends its stream: its values leave with it.
  await step(e131(4, [], { sequence: 1, options: 0x40 }), 5568, [201, 202, 203, 204, 205, 206, 207, 208], 'the E1.31 source gone');

  // A real sender's full 512 slots.
  await dmxnetSend({ universe: 4, values: ramp(512, 0) });
  await untilState(bridge, (x) => same(x.channels, ramp(512, 0).slice(504)), 'dmxnet 512 slots at 505');
});

test('OLA’s short Art-Net packets: channels they do not reach keep their values', { timeout: 120000 * slow }, async (t) => {
  const rig = await olaRig({ net: 0, subnet: 0, artnet: [3] });
  t.after(() => rig.close());
  const bridge = await startBridge({ settings: { universe: 3, address: 1 } });
  t.after(() => bridge.stop());
  await portsBound();
  rig.set(3, ramp(12, 10));
  await untilState(bridge, (x) => same(x.channels, ramp(8, 10)), 'the full frame');
  rig.set(3, [99]); // a 2-slot ArtDmx: 99, 0
  let s = await untilState(bridge, (x) => same(x.channels, [99, 0, 12, 13, 14, 15, 16, 17]), 'the short frame');
  assert.equal(s.artnet, 2);
  await configure({ universe: 3, address: 505 });
  // The first packet after the change reaches no slot from 505: no value of slots 1-8 may show there.
  rig.set(3, [1, 2, 3]);
  s = await untilState(bridge, (x) => x.artnet === 3, 'the third packet');
  assert.deepEqual(s.channels, [0, 0, 0, 0, 0, 0, 0, 0]);
});
