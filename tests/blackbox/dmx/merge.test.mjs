// Several desks on the configured universe, merged as lighting nodes do: two npm sacn desks at one
// priority (the show server gets the highest of each channel, never one desk then the other), the
// last-change rule, a desk that stops, two npm dmxnet senders from two addresses, Art-Net beside
// sACN, and a desk above them all.
import { isolate, panelJSON, slow, sleep, startBridge, target, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { key, startShow } from '../uplink/show.mjs';
import { portsBound, same, untilState } from './helpers.mjs';
import { vethPeer } from './ola.mjs';
import { dmxnetSender, sacnDesk } from './senders.mjs';
import { post } from '../panel/http.mjs';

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
