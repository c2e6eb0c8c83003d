// Several sACN sources of one universe, as E1.31 ranks them: a main desk and a backup from two npm
// sacn senders with their own CIDs and priorities, then hand-made packets for what no library here
// sends (preview data, stream terminated, late sequence numbers, a flood of made-up CIDs).
import { isolate, panelJSON, slow, sleep, startBridge, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { e131 } from '../lib/packets.mjs';
import { portsBound, same, untilState } from './helpers.mjs';
import { sacnSend } from './senders.mjs';

const MAIN = [255, 10, 20, 30, 40, 50, 60, 70];
const v = (n) => Array(8).fill(n);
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
  // Stream terminated: its values are ignored and the main desk leaves at once; the backup takes
  // over with the values it last sent, long before 2.5 s of silence would have let it.
  await step(v(99), { ...main, sequence: 240, options: 0x40 }, v(20), 'terminated: values ignored, the backup at once');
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
  // Every flood packet counted (or lost on the way): start counting afresh from what the bridge holds
  // once its count holds still (a slow build may still be reading the flood half a second later).
  let last = -1;
  sent = await waitFor(async () => {
    const n = (await bridge.state()).sacn;
    const still = n === last;
    last = n;
    return still && n;
  }, { timeout: 30000 * slow, interval: 500, what: 'the flood counted' });
  await step(v(18), { ...main, sequence: 1 }, v(18), 'the main desk after the flood');
  await step(v(23), { ...backup, sequence: 3 }, v(18), 'the backup still ranked below it');
});

test('hand-made: two sources at one priority merged; a sender that never numbers its packets; a flood at priority 0, then a desk at 150', { timeout: 120000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 2, address: 1 } });
  t.after(() => bridge.stop());
  const sock = dgram.createSocket('udp4');
  t.after(() => sock.close());
  await portsBound();
  const send = (b) => new Promise((r, j) => sock.send(b, 5568, '127.0.0.1', (e) => (e ? j(e) : r())));
  let sent = 0;
  const step = async (values, opts, want, what) => {
    await send(e131(2, values, opts));
    sent++;
    return untilState(bridge, (x) => x.sacn === sent && same(x.channels, want), what);
  };
  const a = { cid: 'd4'.repeat(16) }, b = { cid: 'e5'.repeat(16) };
  // The highest of each channel, whichever sent last; one that ends its stream takes its values along.
  await step([200, 0, 10], { ...a, sequence: 0 }, [200, 0, 10, 0, 0, 0, 0, 0], 'the first source');
  await step([50, 60, 0], { ...b, sequence: 0 }, [200, 60, 10, 0, 0, 0, 0, 0], 'the two merged');
  await step([0, 0, 0], { ...a, sequence: 1 }, [50, 60, 0, 0, 0, 0, 0, 0], 'the first one darker');
  await step([255, 0, 0], { ...a, sequence: 2, options: 0x40 }, [50, 60, 0, 0, 0, 0, 0, 0], 'the first one ended: values ignored');
  await step([9, 9, 9], { ...b, sequence: 1 }, [9, 9, 9, 0, 0, 0, 0, 0], 'the second one alone');

  // A sender that sends sequence 0 for ever: after three packets with one number its packets are
  // taken, and stay taken while the number stays.
  const fixed = { cid: 'f6'.repeat(16), priority: 120, sequence: 0 };
  await step(v(5), fixed, v(5), 'a fixed number: the first packet');
  await step(v(6), fixed, v(5), 'the second looks late');
  await step(v(7), fixed, v(7), 'the third: this sender does not number its packets');
  await step(v(8), fixed, v(8), 'and on');
  // Once it numbers them, a late one is ignored again.
  await step(v(9), { ...fixed, sequence: 1 }, v(9), 'numbered now');
  await step(v(10), { ...fixed, sequence: 2 }, v(10), 'the next one');
  await step(v(11), { ...fixed, sequence: 1 }, v(10), 'a late packet ignored');
  await step(v(12), { ...fixed, sequence: 0, options: 0x40 }, v(10), 'ends... as a late packet: ignored');
  await step(v(13), { ...fixed, sequence: 3, options: 0x40 }, [9, 9, 9, 0, 0, 0, 0, 0], 'ended: the other source again');

  // 65 made-up sources of the configured universe at priority 0, a packet a second each, one more
  // than the table's 64 rows: it is full whether or not the sources above are still live. A desk at
  // 150 that starts afterwards takes the row of one of them and drives alone.
  const flood = dgram.createSocket('udp4');
  t.after(() => flood.close());
  const cids = Array.from({ length: 65 }, (_, k) => (0x1000 + k).toString(16).padStart(32, '0'));
  let round = 0;
  const sendFlood = () => Promise.all(cids.map((cid) => new Promise((r) =>
    flood.send(e131(2, v(33), { cid, priority: 0, sequence: round }), 5568, '127.0.0.1', r))));
  await sendFlood();
  const timer = setInterval(() => { round++; sendFlood(); }, 1000);
  t.after(() => clearInterval(timer));
  await waitFor(async () => (await panelJSON('/api/sources')).untracked > 0, { what: 'the table full' });
  const desk = { cid: 'a7'.repeat(16), priority: 150, name: 'Desk' };
  let sequence = 0;
  await waitFor(async () => {
    await send(e131(2, v(150), { ...desk, sequence: sequence++ }));
    return same((await bridge.state()).channels, v(150));
  }, { timeout: 10000 * slow, interval: 200, what: 'the desk at 150 drives' });
  const d = await panelJSON('/api/sources');
  assert.equal(d.topPriority, 150);
  assert.equal(d.drivingSources, 1);
  assert.ok(d.sources.some((x) => x.name === 'Desk' && x.drives), 'the desk is listed and drives');
  // The flood goes on: the desk keeps its row and the frame.
  await sleep(2500);
  await send(e131(2, v(151), { ...desk, sequence: sequence++ }));
  await untilState(bridge, (x) => same(x.channels, v(151)), 'the desk still drives during the flood');
});
