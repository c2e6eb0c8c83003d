// Several desks on the configured universe, merged as lighting nodes do: two npm sacn desks at one
// priority (the show server gets the highest of each channel, never one desk then the other), the
// last-change rule, a desk that stops, two npm dmxnet senders from two addresses, Art-Net beside
// sACN, and a desk above them all.
import { isolate, panelJSON, slow, sleep, startBridge, target, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { key, startShow } from '../uplink/show.mjs';
import { portsBound, same, untilState } from './helpers.mjs';
import { vethPeer } from './ola.mjs';
import { dmxnetSender, sacnDesk } from './senders.mjs';
import { post } from '../panel/http.mjs';
import { e131 } from '../lib/packets.mjs';

const framesOf = (show, mark) => show.since(mark).map((r) => JSON.stringify(JSON.parse(r.body).ch));

// Waits until the show server has been posted `want` after the mark `from`; returns the mark just
// after that post.
async function untilPosted(show, want, what, from = 0) {
  const text = JSON.stringify(want);
  let mark = 0;
  await waitFor(() => {
    const i = show.requests.findLastIndex((r, k) => k >= from && JSON.stringify(JSON.parse(r.body).ch) === text);
    mark = i + 1;
    return i >= 0;
  }, { timeout: (target === 'wine' ? 30000 : 15000) * slow, what: `${what}: ${text} posted` });
  return mark;
}

// Every frame posted over `ms` from `mark` on is `want`; the uplink repeats it each second.
async function onlyPosted(show, mark, want, ms, what) {
  await sleep(ms);
  const posted = framesOf(show, mark);
  assert.ok(posted.length >= Math.floor(ms / 1000) - 1, `${what}: the frame repeated (${posted.length} posts)`);
  assert.deepEqual([...new Set(posted)], [JSON.stringify(want)], `${what}: nothing else posted`);
}

const config = (body) => post('/api/config', JSON.stringify(body));

test('two sACN desks at one priority: the highest of each channel, never alternating; the last change; one desk stopped', { timeout: 150000 * slow }, async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const bridge = await startBridge({ settings: { key, universe: 1, server: show.url() } });
  t.after(() => bridge.stop());
  await portsBound();
  // Red from one desk, blue from the other, half a period apart, so that either may send last.
  const regie = sacnDesk({ universe: 1, values: [255, 255, 0, 0, 0, 0, 0, 0], name: 'Regie', cid: 'a1'.repeat(16) });
  t.after(() => regie.stop());
  await sleep(100);
  const plateau = sacnDesk({ universe: 1, values: [200, 0, 0, 255, 0, 0, 0, 9], name: 'Plateau', cid: 'b2'.repeat(16) });
  t.after(() => plateau.stop());
  const merged = [255, 255, 0, 255, 0, 0, 0, 9];
  let mark = await untilPosted(show, merged, 'the two desks merged');
  await onlyPosted(show, mark, merged, 3000, 'highest value');
  const sources = await panelJSON('/api/sources');
  assert.deepEqual([sources.drivingSources, sources.sharedTop, sources.merge], [2, true, 'htp']);

  // The last change: the desk heard first set its values first, so the other one's stand; then
  // one channel changed on the first desk is its own, and the other desk's repeats never take it back.
  mark = show.mark();
  assert.equal((await config({ universe: 1, merge: 'ltp' })).status, 200);
  await untilPosted(show, [200, 0, 0, 255, 0, 0, 0, 9], 'the latest values of each channel', mark);
  mark = show.mark();
  regie.send([255, 128, 0, 0, 0, 0, 0, 0]);
  const ltp = [200, 128, 0, 255, 0, 0, 0, 9];
  mark = await untilPosted(show, ltp, 'the changed red of the first desk', mark);
  await onlyPosted(show, mark, ltp, 2000, 'last change');

  // Back to the highest value; then the first desk falls silent (npm sacn says nothing as it stops):
  // after the loss time its values leave the merge.
  mark = show.mark();
  assert.equal((await config({ universe: 1, merge: 'htp' })).status, 200);
  await untilPosted(show, [255, 128, 0, 255, 0, 0, 0, 9], 'the highest values again', mark);
  mark = show.mark();
  regie.stop();
  mark = await untilPosted(show, [200, 0, 0, 255, 0, 0, 0, 9], 'the other desk alone', mark);
  await onlyPosted(show, mark, [200, 0, 0, 255, 0, 0, 0, 9], 2000, 'one desk left');
  assert.equal((await panelJSON('/api/sources')).drivingSources, 1);
});

test('two dmxnet senders merged, Art-Net beside sACN at 100 merged too, a desk at 150 above them all', { timeout: 150000 * slow }, async (t) => {
  // Ended in the reverse order: the senders before the veth they send over.
  const stops = [];
  t.after(async () => {
    for (const stop of stops.reverse()) await stop();
  });
  const peer = vethPeer({ index: 3 });
  stops.push(() => peer.close());
  const bridge = await startBridge({ settings: { universe: 1 } });
  stops.push(() => bridge.stop());
  await portsBound();
  // Two Art-Net senders of universe 1 from two addresses: one here, one across the veth.
  const here = dmxnetSender({ universe: 1, values: [10, 200, 0, 0] });
  stops.push(() => here.stop());
  const there = dmxnetSender({ universe: 1, values: [100, 0, 50, 0], ip: peer.bridgeIP, netns: peer.ns });
  stops.push(() => there.stop());
  await untilState(bridge, (x) => same(x.channels, [100, 200, 50, 0, 0, 0, 0, 0]), 'the two Art-Net senders merged');
  let sources = await waitFor(async () => {
    const d = await panelJSON('/api/sources');
    return d.drivingSources === 2 && d;
  }, { what: 'two driving sources' });
  assert.deepEqual(sources.sources.map((x) => x.address).sort(), [peer.peerIP, '127.0.0.1'].sort());

  const sacn = sacnDesk({ universe: 1, values: [0, 0, 0, 77], name: 'Console', cid: 'c3'.repeat(16) });
  stops.push(() => sacn.stop());
  await untilState(bridge, (x) => same(x.channels, [100, 200, 50, 77, 0, 0, 0, 0]), 'Art-Net and sACN merged');
  assert.equal((await panelJSON('/api/sources')).drivingSources, 3);

  const main = sacnDesk({ universe: 1, values: [1, 2, 3, 4, 5, 6, 7, 8], name: 'Main', cid: 'd4'.repeat(16), priority: 150 });
  stops.push(() => main.stop());
  await untilState(bridge, (x) => same(x.channels, [1, 2, 3, 4, 5, 6, 7, 8]), 'the desk at 150 alone');
  sources = await panelJSON('/api/sources');
  assert.equal(sources.drivingSources, 1);
  assert.deepEqual(sources.sources.filter((x) => !x.drives).map((x) => x.reason), ['outranked', 'outranked', 'outranked']);
  assert.deepEqual(sources.topPriority, 150);
});

// An Art-Net desk at rest repeats its unchanged frame only every 4 s (Art-Net's keep-alive), which
// dmxnet does with a refresh of 4 s: merged with a streaming sACN desk for 30 s, it never leaves the
// merge, so the show server never gets the sACN desk's values alone, and the journal holds no stop.
test('an Art-Net desk at rest (a frame every 4 s) merged with a streaming sACN desk for 30 s: no flicker, no stop', { timeout: 120000 * slow }, async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const bridge = await startBridge({ settings: { key, universe: 1, server: show.url() } });
  t.after(() => bridge.stop());
  await portsBound();
  const atRest = dmxnetSender({ universe: 1, values: [250, 0], refreshMs: 4000 });
  t.after(() => atRest.stop());
  const streaming = sacnDesk({ universe: 1, values: [120, 77], name: 'Streaming', cid: 'c3'.repeat(16) });
  t.after(() => streaming.stop());
  const merged = [250, 77, 0, 0, 0, 0, 0, 0];
  const mark = await untilPosted(show, merged, 'the two desks merged');
  await sleep(30000);
  const posted = framesOf(show, mark);
  assert.ok(!posted.includes(JSON.stringify([120, 77, 0, 0, 0, 0, 0, 0])), 'never the sACN desk alone');
  assert.deepEqual([...new Set(posted)], [JSON.stringify(merged)]);
  const { events } = await panelJSON('/api/events');
  const kinds = events.map((e) => e.kind);
  assert.ok(!kinds.some((k) => ['sourceStopped', 'takeover', 'sourceFlaps', 'sourceBack'].includes(k)), kinds.join());
  assert.equal(events.filter((e) => e.kind === 'sourceBegan' && e.source.protocol === 'artnet').length, 1, kinds.join());
  const sources = await panelJSON('/api/sources');
  assert.deepEqual(sources.sources.filter((x) => x.universe === 1).map((x) => x.verdict).sort(), ['merged', 'merged']);
});

// Two real desks at one priority, under each rule: one falls silent (npm sacn sends no end of
// stream), then the other ends its stream (three stream-terminated packets of its CID, as E1.31
// has a source do): each event names the desk as it was heard, with the real reason.
test('two npm sacn desks at one priority, each one stopping in turn under htp and ltp: the events name it', { timeout: 150000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1 } });
  t.after(() => bridge.stop());
  await portsBound();
  const sock = dgram.createSocket('udp4');
  t.after(() => sock.close());
  for (const [merge, n] of [['htp', 1], ['ltp', 2]]) {
    assert.equal((await config({ universe: 1, merge })).status, 200);
    const cidA = `a${n}`.repeat(16), cidB = `b${n}`.repeat(16);
    const a = sacnDesk({ universe: 1, values: [10 * n], name: `Console A${n}`, cid: cidA });
    const b = sacnDesk({ universe: 1, values: [20 * n], name: `Console B${n}`, cid: cidB });
    t.after(() => { a.stop(); b.stop(); });
    await waitFor(async () => (await panelJSON('/api/sources')).drivingSources === 2, { what: `${merge}: both desks merged` });
    await sleep(1500); // longer than a made-up source's one packet, which the journal folds with the others
    const stoppedAt = Date.now();
    a.stop();
    const stopped = (name) => waitFor(async () => (await panelJSON('/api/events')).events.find((e) => e.kind === 'sourceStopped' && e.source.name === name),
      { timeout: 15000 * slow, what: `${merge}: ${name} stopped` });
    const gone = await stopped(`Console A${n}`);
    assert.deepEqual([gone.reason, gone.source.protocol, gone.source.address, gone.source.priority, gone.source.universe, gone.driving.map((x) => x.name)],
      ['silent', 'sacn', '127.0.0.1', 100, 1, [`Console B${n}`]], merge);
    // Dated by its last packet (npm sacn repeats 5 times a second), the stop by that plus 2.5 s.
    assert.ok(Math.abs(gone.source.lastPacket - stoppedAt) < 1000 * slow, `last packet ${gone.source.lastPacket - stoppedAt} ms from the stop`);
    assert.ok(Math.abs(gone.wall - gone.source.lastPacket - 2500) < 50, `${gone.wall - gone.source.lastPacket} ms after its last packet`);
    b.stop();
    for (let k = 0; k < 3; k++) {
      const end = e131(1, [20 * n], { cid: cidB, name: `Console B${n}`, sequence: 200 + k, options: 0x40 });
      await new Promise((r) => sock.send(end, 5568, '127.0.0.1', r));
    }
    const ended = await stopped(`Console B${n}`);
    assert.deepEqual([ended.reason, ended.source.protocol, ended.driving], ['ended', 'sacn', []], merge);
    const { events } = await panelJSON('/api/events');
    for (const e of events.filter((x) => x.source)) assert.ok(e.source.name, `never a blank source: ${JSON.stringify(e)}`);
  }
});
