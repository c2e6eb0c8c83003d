// Two starts at nearly the same moment (a double click on the icon), many times over: one bridge
// stays, the other ends with exit status 0, and the one that stays always has both receivers, even
// when the other held the UDP ports for a moment before it ended.
import { accepts, isolate, slow, startBridge, target, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { artDmx, e131 } from '../lib/packets.mjs';

const rounds = Number(process.env.PONT_RACE_ROUNDS) || (target === 'wine' ? 6 : 20);

test(`${rounds} rounds of two simultaneous starts: the survivor hears Art-Net and sACN, the other exits 0`, { timeout: rounds * 60000 * slow }, async (t) => {
  const sock = dgram.createSocket('udp4');
  t.after(() => sock.close());
  const send = (b, port) => new Promise((r) => sock.send(b, port, '127.0.0.1', () => r()));
  for (let round = 0; round < rounds; round++) {
    const settings = { universe: 1, address: 1 };
    const pair = await Promise.all([startBridge({ settings, waitPanel: false }), startBridge({ settings, waitPanel: false })]);
    try {
      // One of them ends: it lost the panel port (or, if the other already listened, handed over).
      const ended = await Promise.race(pair.map((b, i) => b.exited.then((code) => ({ i, code }))));
      assert.equal(ended.code, 0, `round ${round}: the one that ends exits 0`);
      const survivor = pair[1 - ended.i];
      await waitFor(() => accepts(), { what: `round ${round}: the survivor's panel` });
      assert.ok(survivor.running, `round ${round}: the other one stays`);
      // Until both receivers count: sent again and again, as a desk does.
      const v = [round + 1, 2, 3, 4, 5, 6, 7, 8];
      const s = await waitFor(async () => {
        await send(artDmx(1, v), 6454);
        await send(e131(1, v, { sequence: round }), 5568);
        const x = await survivor.state();
        return x.artnet > 0 && x.sacn > 0 && x;
      }, { timeout: 15000 * slow, interval: 100, what: `round ${round}: Art-Net and sACN at the survivor` });
      assert.equal(s.listenError, '', `round ${round}: no receiver reported a busy port`);
      assert.deepEqual(s.channels, v);
    } finally {
      for (const b of pair) await b.stop();
    }
  }
});
