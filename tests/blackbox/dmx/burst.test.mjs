// A pause of the receiving threads (another task on the same core, the system swapping, a debugger)
// must not cost the DMX that arrives meanwhile: the bridge asks the system for a receive buffer of a
// few thousand datagrams on both ports. The pause is made with SIGSTOP, the burst sent to 6454 and
// 5568 while the bridge is stopped, and after SIGCONT nearly all of it must be counted.
import { isolate, slow, sleep, startBridge, target, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { artDmx, e131 } from '../lib/packets.mjs';
import { portsBound, ramp, untilState } from './helpers.mjs';

const burst = 2000;
// The room the bridge asks for, 4 MB, is granted only up to net.core.rmem_max; a stock system's
// 212992 bytes hold a couple of hundred of these datagrams, and then there is nothing to test.
const rmemMax = Number(readFileSync('/proc/sys/net/core/rmem_max', 'utf8'));

test('a burst of 2,000 ArtDmx and 2,000 E1.31 packets while the bridge is stopped: nearly all counted once it runs again', {
  timeout: 120000 * slow,
  skip: rmemMax < 4 * 1024 * 1024 && `net.core.rmem_max is ${rmemMax}: the system grants no larger receive buffer`,
}, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1 } });
  t.after(() => bridge.stop());
  const sock = dgram.createSocket('udp4');
  await new Promise((r) => sock.bind(0, '127.0.0.1', r));
  t.after(() => sock.close());
  const send = (b, port) => new Promise((r, j) => sock.send(b, port, '127.0.0.1', (e) => (e ? j(e) : r())));
  await portsBound();
  // Both receivers are reading: one packet each has been counted.
  await send(artDmx(1, ramp(512)), 6454);
  await send(e131(1, ramp(512)), 5568);
  await untilState(bridge, (x) => x.artnet === 1 && x.sacn === 1, 'the first packets', 15000 * slow);

  process.kill(bridge.pid, 'SIGSTOP');
  try {
    // Full-size packets, every one a change, of the configured universe and of another one.
    for (let k = 0; k < burst; k++) {
      await send(artDmx(k % 2 ? 1 : 9, ramp(512, k)), 6454);
      await send(e131(k % 2 ? 1 : 9, ramp(512, k), { cid: 'ab'.repeat(16), sequence: k + 1 }), 5568);
    }
    // The stopped bridge has read nothing of it.
    await sleep(100);
  } finally {
    process.kill(bridge.pid, 'SIGCONT');
  }
  // Once everything queued has been read, the counts stop growing.
  let last = null;
  const s = await waitFor(async () => {
    const x = await bridge.state();
    const settled = last && x.artnet === last.artnet && x.sacn === last.sacn;
    last = x;
    return settled && x;
  }, { timeout: (target === 'wine' ? 60000 : 20000) * slow, interval: 500 * slow, what: 'the counts settled' });
  const nearly = 1 + Math.floor(burst * 0.9);
  assert.ok(s.artnet >= nearly, `Art-Net: ${s.artnet - 1} of ${burst} counted`);
  assert.ok(s.sacn >= nearly, `sACN: ${s.sacn - 1} of ${burst} counted`);
});
