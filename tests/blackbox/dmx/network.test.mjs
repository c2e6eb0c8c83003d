// The network the desk is heard on: two networks of this computer (two veth pairs to two
// namespaces), a desk on each: npm sacn multicasting on the first, dmxnet unicasting Art-Net on the
// second. With one chosen, only its desk drives, the other's datagrams are counted apart, the sACN
// groups are joined there only and ArtPoll is answered there only; a chosen network that goes
// stops input until it comes back; every network again restores both.
import { isolate, startBridge, target, waitFor, slow } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { udpPeer, vethPeer } from './ola.mjs';
import { dmxnetSender, sacnSender } from './senders.mjs';
import { untilGroups, untilState } from './helpers.mjs';
import { e131 } from '../lib/packets.mjs';
import { post, request, text } from '../panel/http.mjs';

const artPoll = Buffer.from([...Buffer.from('Art-Net\0', 'latin1'), 0x00, 0x20, 0x00, 0x0e, 0x00, 0x00]); // OpPoll

const saved = (bridge) => JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
const json = async (path) => JSON.parse(text(await request('GET', path)));
// A request without a universe sets universe 0: the bridge's universe goes with it.
const choose = async (network) => {
  const r = await post('/api/config', JSON.stringify({ universe: 1, network }));
  assert.equal(r.status, 200, text(r));
};
// The live sources, as "protocol address" texts.
const heard = async () => (await json('/api/sources')).sources.map((x) => `${x.protocol} ${x.address}`).sort();
const untilHeard = (want, what) => waitFor(async () => JSON.stringify(await heard()) === JSON.stringify(want),
  { what, timeout: 20000 * slow });

test('one network chosen: only its desk drives; it goes and comes back; every network restores both', { timeout: 240000 * slow }, async (t) => {
  const a = vethPeer({ index: 0 });
  let b = vethPeer({ index: 1 });
  // Undone in reverse order: the senders and the bridge before the networks they use.
  const undo = [() => { a.close(); b.close(); }];
  t.after(async () => { for (const u of undo.reverse()) await u(); });
  // The first desk multicasts: its namespace routes the groups over its veth.
  assert.equal(a.inside(['ip', 'route', 'add', '224.0.0.0/4', 'dev', 'ponto0']).status, 0);
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  undo.push(() => bridge.stop());
  const sacnDesk = sacnSender({ universe: 1, values: [11], sourceName: 'Desk A', netns: a.ns });
  const startArtnet = () => dmxnetSender({ universe: 1, values: [22], ip: b.bridgeIP, netns: b.ns });
  let artnetDesk = startArtnet();
  undo.push(() => Promise.all([sacnDesk.stop(), artnetDesk.stop()]));

  // Every network, the default: both desks heard.
  const both = [`artnet ${b.peerIP}`, `sacn ${a.peerIP}`];
  await untilHeard(both, 'both desks');
  const settings = await json('/api/settings');
  assert.equal(settings.network, null);
  const offered = settings.networks.map((n) => `${n.name} ${n.address}`);
  for (const p of [a, b]) assert.ok(offered.includes(`${p.dev} ${p.bridgeIP}`), offered.join(', '));
  assert.ok(!offered.some((x) => x.startsWith('lo ')), 'loopback is no choice');

  // The first network: the Art-Net desk on the second no longer drives, its datagrams counted apart.
  await choose({ name: a.dev, address: a.bridgeIP });
  assert.deepEqual((await json('/api/settings')).network, { address: a.bridgeIP, name: a.dev, present: true });
  assert.equal(saved(bridge).network?.name, a.dev, 'saved by name');
  await untilGroups(b.dev, { gone: ['239.255.0.1', '239.255.250.214'] }, 'the groups left on the second network');
  await untilGroups(a.dev, { want: ['239.255.0.1', '239.255.250.214'] }, 'the groups kept on the first');
  await untilHeard([`sacn ${a.peerIP}`], 'the first desk alone');
  const before = (await json('/api/sources')).otherNetwork.artnet;
  await waitFor(async () => (await json('/api/sources')).otherNetwork.artnet > before + 2, { what: 'Art-Net counted apart' });
  await untilState(bridge, (s) => s.channels[0] === 11, 'the first desk\'s value');
  for (let i = 0; i < 5; i++) {
    assert.equal((await bridge.state()).channels[0], 11, 'never the other desk\'s');
    await new Promise((r) => setTimeout(r, 200));
  }
  // ArtPoll: answered on the first network, naming its address; not on the second.
  const pollerA = await udpPeer(a, 6454);
  const pollerB = await udpPeer(b, 6454);
  undo.push(() => Promise.all([pollerA.close(), pollerB.close()]));
  await pollerB.send(artPoll, b.bridgeIP, 6454);
  await pollerA.send(artPoll, a.bridgeIP, 6454);
  const reply = await waitFor(() => pollerA.received.find((m) => m.bytes.readUInt16LE(8) === 0x2100), { what: 'the reply on the first' });
  assert.equal([...reply.bytes.subarray(10, 14)].join('.'), a.bridgeIP);
  await new Promise((r) => setTimeout(r, 1000 * slow));
  assert.equal(pollerB.received.filter((m) => m.bytes.readUInt16LE(8) === 0x2100).length, 0, 'no reply on the second');

  // The second network: the Art-Net desk alone.
  await choose({ name: b.dev, address: b.bridgeIP });
  await untilGroups(a.dev, { gone: ['239.255.0.1'] }, 'the group left on the first network');
  await untilHeard([`artnet ${b.peerIP}`], 'the second desk alone');
  await untilState(bridge, (s) => s.channels[0] === 22, 'the second desk\'s value');
  // The first desk's multicast no longer reaches the bridge at all; E1.31 sent straight to it from
  // that network is counted apart.
  await pollerA.send(e131(1, [33]), a.bridgeIP, 5568, { count: 3 });
  await waitFor(async () => (await json('/api/sources')).otherNetwork.sacn >= 3, { what: 'E1.31 counted apart' });
  assert.equal((await bridge.state()).channels[0], 22);

  // The chosen network goes: shown, and nothing is taken from the other meanwhile.
  await pollerB.close();
  await artnetDesk.stop();
  b.close();
  await waitFor(async () => (await json('/api/settings')).network?.present === false, { what: 'the network shown gone' });
  // The second desk's row lasts the loss time; no row of the first desk appears meanwhile.
  await untilHeard([], 'no fall back to the other network');
  const quiet = (await bridge.state()).sacn;
  await new Promise((r) => setTimeout(r, 2000 * slow));
  assert.deepEqual(await heard(), [], 'still nothing');
  assert.equal((await bridge.state()).sacn, quiet);
  // It comes back (another device of the same name, another index): heard again. Wine's adapter list
  // keeps the index a name had when it first saw it, while the datagrams carry the new device's
  // (Linux's), so under Wine the network is shown back but its datagrams are not taken until the
  // bridge restarts; on Windows a device keeps one index for both.
  b = vethPeer({ index: 1 });
  artnetDesk = startArtnet();
  await waitFor(async () => (await json('/api/settings')).network?.present === true, { what: 'the network back' });
  if (target !== 'wine') await untilHeard([`artnet ${b.peerIP}`], 'the second desk again');

  // Every network again: both desks.
  await choose({});
  assert.equal((await json('/api/settings')).network, null);
  await untilGroups(a.dev, { want: ['239.255.0.1'] }, 'the group joined on the first network again');
  await untilHeard([`artnet ${b.peerIP}`, `sacn ${a.peerIP}`], 'both desks again');
  assert.equal(saved(bridge).network, null);
});
