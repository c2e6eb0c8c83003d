// OLA's olad, a lighting daemon nobody here wrote, sends Art-Net and E1.31 from a network namespace
// of its own over a veth pair to the bridge in this test's namespace.
//
// Universe numbers, as measured here (OLA 0.10.9, Art-Net device net 1, subnet 2):
// - OLA universe 3 on an Art-Net port -> Port-Address 1 << 8 | 2 << 4 | 3 % 16 = 0x123 = 291 on the
//   wire (SubUni 0x23, Net 1; broadcast to 10.200.0.255) -> universe 291 in the bridge. OLA universe 4
//   -> 292, counted and not kept.
// - OLA universe 291 on an E1.31 port -> E1.31 universe 291, multicast to 239.255.1.35 -> universe
//   291 in the bridge. OLA universe 5 -> 239.255.0.5, a group the bridge never joined.
//
// This namespace routes 224.0.0.0/4 through lo, so the interface that the system would choose for
// a join is lo; the E1.31 arrives on the veth, and reaches the bridge only because it joins the
// group on every interface.
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { capture } from './capture.mjs';
import { ramp, same, untilState } from './helpers.mjs';
import { olaRig } from './ola.mjs';

test('olad: Art-Net broadcast and E1.31 multicast drive the frame, changes included', async (t) => {
  const rig = await olaRig({ net: 1, subnet: 2, artnet: [3, 4], e131: [291, 5] });
  t.after(() => rig.close());
  const cap = await capture(rig.dev);
  const bridge = await startBridge({ settings: { universe: 291, address: 2 } });
  t.after(() => bridge.stop());

  rig.set(3, ramp(9, 10));
  let s = await untilState(bridge, (x) => same(x.channels, ramp(8, 11)), 'the Art-Net frame');
  assert.equal(s.artnet, 1);
  assert.equal(s.sacn, 0);
  assert.equal(s.listenError, '');

  // Fewer slots than the eight positions need (4, the 3 values and a 0 to make the length even):
  // the positions they do not reach keep their values.
  rig.set(3, [1, 2, 3]);
  s = await untilState(bridge, (x) => same(x.channels, [2, 3, 0, 14, 15, 16, 17, 18]), 'the changed Art-Net frame');

  rig.set(4, ramp(9, 200)); // Port-Address 292
  rig.set(291, ramp(9, 50));
  s = await untilState(bridge, (x) => same(x.channels, ramp(8, 51)), 'the E1.31 frame');
  assert.equal(s.artnet, 3, 'the ArtDmx of 292 counted');
  assert.equal(s.sacn, 1);

  rig.set(5, ramp(9, 150)); // E1.31 to a group not joined
  rig.set(291, ramp(9, 80));
  s = await untilState(bridge, (x) => same(x.channels, ramp(8, 81)), 'the changed E1.31 frame');
  assert.equal(s.sacn, 2, 'nothing of the group not joined');

  const wire = await cap.stop();
  assert.deepEqual(wire.map((p) => `${p.proto} ${p.dst} ${p.universe} ${p.slots}`), [
    'artnet 10.200.0.255 291 10', // 9 values, sent as an even length
    'artnet 10.200.0.255 291 4',
    'artnet 10.200.0.255 292 10',
    'e131 239.255.1.35 291 9',
    'e131 239.255.0.5 5 9',
    'e131 239.255.1.35 291 9',
  ]);
});
