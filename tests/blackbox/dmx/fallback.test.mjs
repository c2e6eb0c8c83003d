// When the group cannot be joined on any interface, the sACN receiver keeps its socket (bound with
// address reuse) and takes what is sent straight to this computer; nothing is reported, and the joins
// are tried again at each listing of the interfaces, so the group is joined once the system allows
// it. This file's namespace first allows no multicast membership at all (igmp_max_memberships 0, a
// setting of this namespace only), so every join is refused with "no buffer space".
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { igmpGroups, ramp, same, untilGroups, untilState } from './helpers.mjs';
import { sacnSend } from './senders.mjs';

const sysctl = (v) => {
  const r = spawnSync('sysctl', ['-qw', `net.ipv4.igmp_max_memberships=${v}`], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
};

test('no group can be joined: unicast E1.31 still arrives, no message; the group is joined once allowed', async (t) => {
  sysctl(0);
  t.after(() => sysctl(20));
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  t.after(() => bridge.stop());

  await sacnSend({ universe: 1, values: ramp(8, 90) }); // multicast 239.255.0.1: not a member
  await sacnSend({ universe: 1, values: ramp(8, 10), dest: '127.0.0.1' });
  let s = await untilState(bridge, (x) => same(x.channels, ramp(8, 10)), 'the unicast frame');
  assert.equal(s.sacn, 1, 'the multicast packet never reached the bridge');
  assert.equal(s.listenError, '');
  assert.ok(![...igmpGroups()].some((g) => g.endsWith(' 239.255.0.1')));

  sysctl(20);
  await untilGroups('lo', { want: ['239.255.0.1'] }, 'the join tried again and taken');
  await sacnSend({ universe: 1, values: ramp(8, 50) });
  s = await untilState(bridge, (x) => same(x.channels, ramp(8, 50)), 'the multicast frame');
  assert.equal(s.sacn, 2);
  assert.equal(s.listenError, '');
});
