// Several sACN sources of one universe, as E1.31 ranks them: a main desk and a backup from two npm
// sacn senders with their own CIDs and priorities, then hand-made packets for what no library here
// sends (preview data, stream terminated, late sequence numbers, a flood of made-up CIDs).
import { isolate, slow, sleep, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { e131 } from '../lib/packets.mjs';
import { portsBound, same, untilState } from './helpers.mjs';
import { sacnSend } from './senders.mjs';

const MAIN = [255, 10, 20, 30, 40, 50, 60, 70];
const BACKUP = [128, 1, 2, 3, 4, 5, 6, 7];

// Samples the frame every 50 ms for `ms`; returns every distinct frame seen, in order.
async function framesWhile(bridge, ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const c = JSON.stringify((await bridge.state()).channels);
    if (seen.at(-1) !== c) seen.push(c);
    await sleep(50);
  }
  return seen;
}

test('main desk at 150 and backup at 100: only the main drives; once it falls silent, the backup does', { timeout: 120000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  await portsBound();
  // Both multicast to 239.255.0.1, ten packets a second; the main one stops after 5 s.
  const main = sacnSend({ universe: 1, values: MAIN, priority: 150, hz: 10, seconds: 5 * slow, sourceName: 'main' });
  await untilState(bridge, (x) => same(x.channels, MAIN), 'the main desk');
  const backup = sacnSend({ universe: 1, values: BACKUP, priority: 100, hz: 10, seconds: 12 * slow, sourceName: 'backup' });
  const before = (await bridge.state()).sacn;
  const seen = await framesWhile(bridge, 2500);
  assert.deepEqual(seen, [JSON.stringify(MAIN)], 'the frame never flipped to the backup');
  assert.ok((await bridge.state()).sacn > before + 20, 'both were counted');
  await main;
  // The main desk is gone without a word (npm sacn sends no stream-terminated packet): after 2.5 s
  // of silence the backup's next packet drives.
  await untilState(bridge, (x) => same(x.channels, BACKUP), 'the backup after the main fell silent', 15000 * slow);
  await backup;
});

test('hand-made: stream terminated, preview data, late sequence numbers, a flood of made-up CIDs', { timeout: 120000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 7, address: 1 } });
  t.after(() => bridge.stop());
  const sock = dgram.createSocket('udp4');
  t.after(() => sock.close());
  const send = (b) => new Promise((r, j) => sock.send(b, 5568, '127.0.0.1', (e) => (e ? j(e) : r())));
  await portsBound();
  let sent = 0;
  const step = async (values, opts, want, what) => {
    await send(e131(7, values, opts));
    sent++;
    return untilState(bridge, (x) => x.sacn === sent && same(x.channels, want), what);
  };
  const main = { cid: 'a1'.repeat(16), priority: 150 };
  const backup = { cid: 'b2'.repeat(16), priority: 100 };
  const v = (n) => Array(8).fill(n);

  await step(v(10), { ...main, sequence: 0 }, v(10), 'the main desk');
  await step(v(20), { ...backup, sequence: 0 }, v(10), 'the backup: counted, ignored');
  // Late: a repeat and up to 19 behind are ignored; 20 behind is a restarted source.
  await step(v(11), { ...main, sequence: 1 }, v(11), 'the next sequence number');
  await step(v(12), { ...main, sequence: 1 }, v(11), 'a repeat: late');
  await step(v(13), { ...main, sequence: 238 }, v(11), '19 behind: late');
  await step(v(14), { ...main, sequence: 237 }, v(14), '20 behind: a restart, taken');
  await step(v(15), { ...main, sequence: 238 }, v(15), 'and on from there');
  // Preview data never drives, whatever its priority, and does not outrank live data.
  await step(v(30), { cid: 'c3'.repeat(16), priority: 200, options: 0x80 }, v(15), 'preview: ignored');
  await step(v(16), { ...main, sequence: 239 }, v(16), 'the main desk beside a preview source');
  // Stream terminated: its values are ignored and the main desk leaves at once; the backup's next
  // packet drives, long before 2.5 s of silence would have let it.
  await step(v(99), { ...main, sequence: 240, options: 0x40 }, v(16), 'terminated: values ignored');
  await step(v(21), { ...backup, sequence: 1 }, v(21), 'the backup after the main terminated');
  // The main desk back, with its count from 0: a new stream, at its priority again.
  await step(v(17), { ...main, sequence: 0 }, v(17), 'the main desk back');
  await step(v(22), { ...backup, sequence: 2 }, v(17), 'the backup ignored again');

  // A flood of made-up sources on other universes does not push out the configured universe's.
  const flood = dgram.createSocket('udp4');
  t.after(() => flood.close());
  for (let i = 0; i < 2000; i += 100) {
    await Promise.all(Array.from({ length: 100 }, (_, k) => new Promise((r) =>
      flood.send(e131(100 + ((i + k) % 50), v(66), { cid: randomBytes(16), priority: 200 }), 5568, '127.0.0.1', r))));
  }
  // Every flood packet counted (or lost on the way): start counting afresh from what the bridge holds.
  await sleep(500);
  sent = (await bridge.state()).sacn;
  await step(v(18), { ...main, sequence: 1 }, v(18), 'the main desk after the flood');
  await step(v(23), { ...backup, sequence: 3 }, v(18), 'the backup still ranked below it');
});

test('two sources at the same priority: each packet replaces the frame, as before', { timeout: 60000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 2, address: 1 } });
  t.after(() => bridge.stop());
  const sock = dgram.createSocket('udp4');
  t.after(() => sock.close());
  await portsBound();
  const send = (b) => new Promise((r, j) => sock.send(b, 5568, '127.0.0.1', (e) => (e ? j(e) : r())));
  for (let k = 0; k < 4; k++) {
    const who = k % 2 ? 'd4' : 'e5';
    await send(e131(2, Array(8).fill(k + 1), { cid: who.repeat(16), sequence: k }));
    await untilState(bridge, (x) => same(x.channels, Array(8).fill(k + 1)), `packet ${k}`);
  }
});
