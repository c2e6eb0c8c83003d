// Art-Net from npm dmxnet and E1.31 from npm sacn, over loopback, into the real bridge; tshark is
// the witness of what each library put on the wire, the state document of what the bridge made of it.
//
// Universe numbers, as measured here:
// - dmxnet newSender({ net: 2, subnet: 3, universe: 4 }) -> SubUni byte 0x34, Net byte 2 ->
//   Art-Net Port-Address 0x234 = 564 on the wire (tshark artnet.output.universe) -> universe 564 in
//   the bridge. In general net << 8 | subnet << 4 | universe; net 0, subnet 0, universe 5 -> 5.
// - sacn new Sender({ universe: U }) -> E1.31 universe field U on the wire, multicast to
//   239.255.(U >> 8).(U & 255) -> universe U in the bridge (7, 8 and 256 here).
import { isolate, panelGet, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { artDmx, e131 } from '../lib/packets.mjs';
import { capture } from './capture.mjs';
import { portsBound, ramp, same, untilGroups, untilState } from './helpers.mjs';
import { dmxnetSend, sacnSend } from './senders.mjs';

// The bridge with these settings and a capture on lo, both ended after the test.
async function rig(t, settings) {
  const cap = await capture('lo');
  t.after(() => cap.stop());
  const bridge = await startBridge({ settings });
  t.after(() => bridge.stop());
  return { bridge, cap };
}

const summary = (wire) => wire.map((p) => `${p.proto} ${p.dst} ${p.universe} ${p.slots}`);

test('dmxnet: Port-Address net<<8 | subnet<<4 | universe drives the frame; other universes are only counted', async (t) => {
  const { bridge, cap } = await rig(t, { universe: 0x234, address: 3 });
  // dmxnet sends an all-zero frame from its constructor, then these values: two ArtDmx per run.
  await dmxnetSend({ net: 2, subnet: 3, universe: 4, values: ramp(12, 10) });
  let s = await untilState(bridge, (x) => same(x.channels, ramp(8, 12)), 'the dmxnet frame');
  assert.equal(s.artnet, 2);
  assert.equal(s.sacn, 0);
  assert.equal(s.listenError, '');

  await dmxnetSend({ net: 2, subnet: 3, universe: 4, values: ramp(12, 100) });
  await untilState(bridge, (x) => same(x.channels, ramp(8, 102)), 'the changed frame');

  // Universe 5, then 564 again: once the last change shows, the ArtDmx of universe 5 that came
  // before it on the same path have been read too.
  await dmxnetSend({ net: 0, subnet: 0, universe: 5, values: ramp(12, 200) });
  await dmxnetSend({ net: 2, subnet: 3, universe: 4, values: ramp(12, 50) });
  s = await untilState(bridge, (x) => same(x.channels, ramp(8, 52)), 'the last frame');
  assert.equal(s.artnet, 8, 'every ArtDmx counted, those of universe 5 included');

  assert.deepEqual([...new Set(summary(await cap.stop()))].sort(),
    ['artnet 127.0.0.1 5 512', 'artnet 127.0.0.1 564 512']);
});

test('sacn unicast: the universe field as given drives the frame; another universe is only counted', async (t) => {
  const { bridge, cap } = await rig(t, { universe: 7, address: 1 });
  await sacnSend({ universe: 7, values: ramp(8, 1), dest: '127.0.0.1' });
  let s = await untilState(bridge, (x) => same(x.channels, ramp(8, 1)), 'the sacn frame');
  assert.equal(s.sacn, 1);
  assert.equal(s.artnet, 0);

  await sacnSend({ universe: 8, values: ramp(8, 90), dest: '127.0.0.1' });
  await sacnSend({ universe: 7, values: ramp(8, 30), dest: '127.0.0.1' });
  s = await untilState(bridge, (x) => same(x.channels, ramp(8, 30)), 'the changed frame');
  assert.equal(s.sacn, 3, 'universe 8 counted');
  assert.equal(s.listenError, '');

  assert.deepEqual(summary(await cap.stop()),
    ['e131 127.0.0.1 7 512', 'e131 127.0.0.1 8 512', 'e131 127.0.0.1 7 512']);
});

test('sacn multicast: the group of the start-time universe (256: 239.255.1.0) reaches the bridge', async (t) => {
  const { bridge, cap } = await rig(t, { universe: 256, address: 505 });
  const values = ramp(512, 0);
  await sacnSend({ universe: 256, values });
  await untilState(bridge, (x) => same(x.channels, values.slice(504)), 'the multicast frame');
  const changed = values.map((v) => 255 - v);
  // Each run is a source of its own (a new CID): above the first one's priority, so that its values
  // alone drive rather than being merged with the first one's.
  await sacnSend({ universe: 256, values: changed, priority: 120 });
  const s = await untilState(bridge, (x) => same(x.channels, changed.slice(504)), 'the changed frame');
  assert.equal(s.sacn, 2);

  assert.deepEqual(summary(await cap.stop()), ['e131 239.255.1.0 256 512', 'e131 239.255.1.0 256 512']);
});

test('universe 0 (the default): the group of universe 1 is joined, its packets are counted but keep no frame', async (t) => {
  const { bridge } = await rig(t, { universe: 0, address: 1 });
  await sacnSend({ universe: 1, values: ramp(8, 40) }); // multicast to 239.255.0.1
  await sacnSend({ universe: 0, values: ramp(8, 60), dest: '127.0.0.1' });
  const s = await untilState(bridge, (x) => same(x.channels, ramp(8, 60)), 'the universe 0 frame');
  assert.equal(s.sacn, 2, 'the multicast packet of universe 1 arrived and was counted');
});

test('a universe changed in the panel applies to the next packet; the group follows it', async (t) => {
  const { bridge } = await rig(t, { universe: 1, address: 1 });
  await untilGroups('lo', { want: ['239.255.0.1'] }, 'the start-time group');
  const r = await panelGet('/api/config', { method: 'POST', headers: { 'X-TL': '1' },
    body: JSON.stringify({ universe: 9, address: 1 }) });
  assert.equal(r.status, 200);
  await untilGroups('lo', { want: ['239.255.0.9'], gone: ['239.255.0.1'] }, 'group 9 joined, group 1 left');
  await sacnSend({ universe: 9, values: ramp(8, 70) });                     // group 239.255.0.9: joined now
  await untilState(bridge, (x) => same(x.channels, ramp(8, 70)), 'the multicast frame of universe 9');
  await sacnSend({ universe: 1, values: ramp(8, 80) });                     // group 239.255.0.1: left
  await sacnSend({ universe: 9, values: ramp(8, 90), dest: '127.0.0.1' });  // straight to this computer
  const s = await untilState(bridge, (x) => same(x.channels, ramp(8, 90)), 'the unicast frame of universe 9');
  assert.equal(s.universe, 9);
  assert.equal(s.sacn, 2, 'universe 9 through its group and by unicast; nothing of the group left');
});

test('hand-made datagrams: what is not DMX data is not counted, odd but valid data is', async (t) => {
  // Neither library sends these. Real datagrams on the real sockets; the fields are as on the wire.
  const { bridge } = await rig(t, { universe: 3, address: 1 });
  const sock = dgram.createSocket('udp4');
  t.after(() => sock.close());
  const send = (b, port) => new Promise((r, j) => sock.send(b, port, '127.0.0.1', (e) => (e ? j(e) : r())));
  await portsBound();  // each datagram is sent once

  const e131Of = (options, startCode, values, sequence) => e131(3, values, { options, startCode, sequence });
  await send(e131Of(0x80, 0, ramp(8, 5), 0), 5568);               // Preview Data: counted, never drives
  await send(e131Of(0, 0xDD, ramp(8, 77), 1), 5568);              // alternate start code: not counted
  await send(e131Of(0, 0, ramp(8, 1), 1).subarray(0, 49), 5568);  // as long as a sync packet: not counted
  await send(e131Of(0x40, 0, ramp(8, 9), 1), 5568);               // Stream Terminated: counted, values ignored
  let s = await untilState(bridge, (x) => x.sacn === 2, 'the two E1.31 packets counted');
  assert.deepEqual(s.channels, Array(8).fill(0), 'neither preview nor terminated values drive the frame');
  await send(e131Of(0, 0, ramp(8, 12), 2), 5568);                 // ordinary data from the same source
  s = await untilState(bridge, (x) => same(x.channels, ramp(8, 12)), 'the E1.31 frame');
  assert.equal(s.sacn, 3);

  await send(artDmx(3, ramp(8, 33), { slots: 8, opcode: 0x0050 }), 6454);  // OpCode high byte first: not counted
  await send(artDmx(3, [], { slots: 0 }), 6454);                            // exactly 18 bytes: counted, changes no channel
  s = await untilState(bridge, (x) => x.artnet === 1, 'the empty ArtDmx');
  assert.deepEqual(s.channels, ramp(8, 12));
  assert.equal(s.artnet, 1);
  assert.equal(s.sacn, 3);
});
