// When the group cannot be joined on any interface, the sACN receiver falls back to a plain socket
// on 5568 without address reuse: E1.31 sent straight to this computer still arrives, nothing is
// reported. This file's namespace allows no multicast membership at all (igmp_max_memberships 0, a
// setting of this namespace only), so every join is refused with "no buffer space".
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { ramp, same, untilState } from './helpers.mjs';
import { sacnSend } from './senders.mjs';

test('no group can be joined: the plain socket takes unicast E1.31, no message', async (t) => {
  const r = spawnSync('sysctl', ['-qw', 'net.ipv4.igmp_max_memberships=0'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  t.after(() => bridge.stop());

  await sacnSend({ universe: 1, values: ramp(8, 90) }); // multicast 239.255.0.1: not a member
  await sacnSend({ universe: 1, values: ramp(8, 10), dest: '127.0.0.1' });
  const s = await untilState(bridge, (x) => same(x.channels, ramp(8, 10)), 'the unicast frame');
  assert.equal(s.sacn, 1, 'the multicast packet never reached the bridge');
  assert.equal(s.listenError, '');

  // The plain socket holds the port alone, unlike the multicast socket.
  const other = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  t.after(() => other.close());
  await assert.rejects(new Promise((resolve, reject) => {
    other.once('error', reject);
    other.bind(5568, '0.0.0.0', resolve);
  }), { code: 'EADDRINUSE' });
});
