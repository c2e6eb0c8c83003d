// Art-Net discovery: the bridge answers ArtPoll, so that a desk which sends ArtDmx only to the nodes
// that answered its poll (OLA's default, and most desks') finds it and sends to it by unicast.
//
// Two hosts beside the bridge, each in a network namespace of its own joined to this test's by a
// veth pair: olad at 10.200.0.1 (the bridge is 10.200.0.2 there) and a plain UDP socket on port
// 6454 at 10.200.1.1 (the bridge is 10.200.1.2 there), which polls by hand and counts the replies.
// Each reply must announce the bridge's address on the poller's own subnet.
//
// OLA 0.10.9 with net 1, subnet 2 and OLA universe 3 on an Art-Net port sends Port-Address
// 1 << 8 | 2 << 4 | 3 = 291, and only to nodes whose reply has NetSwitch 1 and SwOut[0] 0x23 (the
// whole byte); it polls at start and every 10 s.
import { isolate, slow, startBridge, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import dgram from 'node:dgram';
import { test } from 'node:test';
import { artDmx } from '../lib/packets.mjs';
import { decode, record } from './capture.mjs';
import { portsBound, ramp, same, untilState } from './helpers.mjs';
import { olaRig, udpPeer, vethPeer } from './ola.mjs';
import { post } from '../panel/http.mjs';

const artNetId = [0x41, 0x72, 0x74, 0x2d, 0x4e, 0x65, 0x74, 0x00]; // "Art-Net" and NUL

const artPoll = Buffer.from([
  ...artNetId, //  0 ID
  0x00, 0x20, //  8 OpCode 0x2000 (OpPoll), low byte first
  0x00, 0x0e, // 10 ProtVerHi, ProtVerLo (14)
  0x00, //       12 Flags
  0x00, //       13 DiagPriority
]);

// The reply's fields that depend on the bridge's settings and situation, read from its bytes.
function replyFields(b) {
  const text = (at, width) => b.subarray(at, at + width).toString('latin1').replace(/\0+$/, '');
  return {
    length: b.length,
    id: b.subarray(0, 8).toString('latin1'),
    opcode: b.readUInt16LE(8),
    ip: [...b.subarray(10, 14)].join('.'),
    port: b.readUInt16LE(14),
    netSwitch: b[18],
    subSwitch: b[19],
    oem: b.readUInt16BE(20),
    shortName: text(26, 18),
    longName: text(44, 64),
    report: text(108, 64),
    numPorts: b.readUInt16BE(172),
    portType: b[174],
    goodOutput: b[182],
    swOut: b[190],
    style: b[200],
  };
}

const names = { id: 'Art-Net\0', opcode: 0x2100, port: 6454, oem: 0x00ff, shortName: 'Pont',
  longName: "Tavrin's Dizur - Veve VID", length: 239, style: 0 };

// Sends one poll from the peer and resolves with the first reply that arrives after it. A poller
// gets one reply a second: a poll follows the peer's previous one a second later at the earliest.
async function pollOnce(peer, socket, bridgeIP) {
  const wait = (socket.lastPoll ?? 0) + 1100 - Date.now();
  if (wait > 0) await new Promise((r) => setTimeout(r, wait));
  socket.lastPoll = Date.now();
  const before = socket.received.length;
  await socket.send(artPoll, bridgeIP, 6454);
  const reply = await waitFor(() => socket.received.slice(before).find((m) => m.bytes.readUInt16LE(8) === 0x2100),
    { what: 'the reply to our poll', timeout: 5000 * slow, interval: 20 });
  assert.equal(reply.from, bridgeIP, 'sent from the address polled');
  assert.equal(reply.port, 6454, 'sent from port 6454');
  return replyFields(reply.bytes);
}

function sender() {
  const s = dgram.createSocket('udp4');
  return {
    send: (b, host = '127.0.0.1') => new Promise((ok, fail) => s.send(b, 6454, host, (e) => (e ? fail(e) : ok()))),
    close: () => s.close(),
  };
}

test('olad with its default Art-Net settings finds the bridge by its poll and unicasts to it; the panel\'s universe is announced',
  async (t) => {
    const peer = vethPeer({ index: 1 });
    t.after(() => peer.close());
    const socket = await udpPeer(peer, 6454);
    t.after(() => socket.close());
    const rig = await olaRig({ net: 1, subnet: 2, artnet: [3], alwaysBroadcast: false });
    t.after(() => rig.close());
    const cap = await record([rig.dev, peer.dev]);
    t.after(() => cap.stop());
    // olad's poll at its own start went out before the bridge existed: the next one finds it.
    const bridge = await startBridge({ settings: { universe: 291, address: 2 } });
    t.after(() => bridge.stop());

    // olad never repeats a frame and sends nothing before it has a subscriber: set values once a
    // second until one set reaches the bridge (OLA polls every 10 s).
    let round = 0;
    let s;
    const end = Date.now() + 30000 * slow;
    for (;;) {
      round += 1;
      rig.set(3, ramp(9, round));
      s = await untilState(bridge, (x) => same(x.channels, ramp(8, round + 1)), 'OLA\'s frame', 1000 * slow).catch(() => null);
      if (s) break;
      assert.ok(Date.now() < end, 'OLA sent nothing to the bridge within 30 s');
    }
    assert.ok(s.artnet >= 1);

    // The panel changes the universe; the next reply announces it. 300 = 0x12C: Net 1, Sub-Net 2, Universe 12.
    const r = await post('/api/config', '{"universe":300}');
    assert.equal(r.status, 200);
    let reply = await pollOnce(peer, socket, peer.bridgeIP);
    assert.deepEqual(reply, {
      ...names,
      ip: peer.bridgeIP, // the address on the poller's subnet, not the one facing olad
      netSwitch: 1, subSwitch: 2, numPorts: 1, portType: 0x80, swOut: 0x2c,
      goodOutput: 0, // DMX arrived less than 5 s ago, but of universe 291
      report: reply.report,
    });
    assert.match(reply.report, /^#0001 \[\d{4}\] En attente de DMX$/);

    // DMX of universe 300 arrives: the output is good.
    const desk = sender();
    t.after(() => desk.close());
    await desk.send(artDmx(300, [7, 8, 9], { slots: 4 }));
    await untilState(bridge, (x) => same(x.channels, [8, 9, 0, 0, 0, 0, 0, 0]), 'the frame of universe 300');
    reply = await pollOnce(peer, socket, peer.bridgeIP);
    assert.equal(reply.goodOutput, 0x80);
    assert.match(reply.report, /^#0001 \[\d{4}\] DMX OK$/);

    // A universe beyond the 15 bits of a Port-Address: no port is announced.
    assert.equal((await post('/api/config', '{"universe":40000}')).status, 200);
    reply = await pollOnce(peer, socket, peer.bridgeIP);
    assert.deepEqual([reply.numPorts, reply.portType, reply.swOut, reply.netSwitch], [0, 0, 0, 0]);

    // tshark, the independent witness: OLA's polls, the bridge's replies to both pollers, OLA's
    // ArtDmx by unicast only.
    const file = await cap.stop();
    const replies = decode(file, 'artnet.poll_reply', ['ip.src', 'ip.dst', 'udp.srcport', 'udp.dstport',
      'artnet.poll_reply.ip_address', 'artnet.poll_reply.short_name', 'artnet.poll_reply.long_name',
      'artnet.poll_reply.netswitch', 'artnet.poll_reply.subswitch', 'artnet.poll_reply.num_ports',
      'artnet.poll_reply.port_types_1', 'artnet.poll_reply.swout_1', 'artnet.poll_reply.swout_1_universe',
      'artnet.poll_reply.style', 'artnet.poll_reply.addrsupport'])
      .map(([src, dst, sport, dport, ip, short, long, net, sub, ports, type, swout, universe, style, bits15]) =>
        ({ src, dst, sport, dport, ip, short, long, net, sub, ports, type, swout, universe, style, bits15 }));
    const toOla = replies.filter((x) => x.dst === rig.olaIP);
    assert.ok(toOla.length >= 1, 'a reply to olad');
    assert.deepEqual(toOla[0], { src: rig.bridgeIP, dst: rig.olaIP, sport: '6454', dport: '6454', ip: rig.bridgeIP,
      short: 'Pont', long: "Tavrin's Dizur - Veve VID", net: '0x01', sub: '0x02', ports: '1', type: '0x80',
      swout: '0x23', universe: '291', style: '0x00', bits15: '0x01' });
    const toPeer = replies.filter((x) => x.dst === peer.peerIP);
    assert.equal(toPeer.length, 3, 'one reply to each of our polls');
    assert.deepEqual(toPeer[0], { src: peer.bridgeIP, dst: peer.peerIP, sport: '6454', dport: '6454', ip: peer.bridgeIP,
      short: 'Pont', long: "Tavrin's Dizur - Veve VID", net: '0x01', sub: '0x02', ports: '1', type: '0x80',
      swout: '0x2c', universe: '300', style: '0x00', bits15: '0x01' });
    assert.equal(toPeer[2].ports, '0');
    // tshark finds nothing malformed in any of them.
    assert.deepEqual(decode(file, 'artnet && _ws.malformed', ['frame.number']), []);

    const dmx = decode(file, 'artnet.output', ['ip.src', 'ip.dst', 'artnet.output.universe']);
    assert.ok(dmx.length >= 1);
    for (const [src, dst, universe] of dmx) assert.deepEqual([src, dst, universe], [rig.olaIP, rig.bridgeIP, '291']);
    const polls = decode(file, 'artnet.poll', ['ip.src', 'ip.dst']);
    assert.ok(polls.some(([src, dst]) => src === rig.olaIP && dst === '10.200.0.255'), 'olad polls by broadcast');
  });

test('a burst of 1,000 polls from one host gets at most one reply a second, and ArtDmx keeps flowing', async (t) => {
  const peer = vethPeer({ index: 1 });
  t.after(() => peer.close());
  const bridge = await startBridge({ settings: { universe: 5, address: 1 } });
  t.after(() => bridge.stop());
  await portsBound([6454]); // every datagram below is sent once
  const desk = sender();
  t.after(() => desk.close());

  // A poll from a host with nothing on port 6454: the reply comes back as an ICMP "port
  // unreachable", which must not disturb the bridge's reads.
  const elsewhere = await udpPeer(peer, 7000);
  t.after(() => elsewhere.close());
  await elsewhere.send(artPoll, peer.bridgeIP, 6454);
  await desk.send(artDmx(5, [1, 2], { slots: 2 }));
  await untilState(bridge, (x) => x.artnet === 1 && same(x.channels, [1, 2, 0, 0, 0, 0, 0, 0]), 'the first ArtDmx');
  await new Promise((r) => setTimeout(r, 1100)); // that reply's second is over

  const socket = await udpPeer(peer, 6454);
  t.after(() => socket.close());
  // The replies' times are read off the wire (tshark's capture stamps), not off the peer's process,
  // whose event loop may hand over several at once on a loaded machine.
  const cap = await record([peer.dev]);
  t.after(() => cap.stop());
  await new Promise((r) => setTimeout(r, 1000)); // tshark reports its start before it sees the first packets
  // The peer's polls: 50 batches of 20, 8 ms apart, about half a second on a quiet machine (a loaded
  // one may spread them, and the bridge's reading of them, over more than a second). Meanwhile this
  // namespace sends 40 ArtDmx of universe 5, each with other values.
  const flood = socket.send(artPoll, peer.bridgeIP, 6454, { count: 1000, batch: 20, pause: 8 });
  let sent = 1;
  for (let i = 0; i < 40; i++) {
    await desk.send(artDmx(5, [i, 100 + i], { slots: 2 }));
    sent += 1;
    await new Promise((r) => setTimeout(r, 10));
  }
  await flood;
  const s = await untilState(bridge, (x) => same(x.channels, [39, 139, 0, 0, 0, 0, 0, 0]), 'the last ArtDmx');
  assert.equal(s.artnet, sent, 'every ArtDmx counted, and no poll');
  await new Promise((r) => setTimeout(r, 500)); // replies still on their way arrive
  const file = await cap.stop();
  const replies = socket.received.filter((m) => m.bytes.readUInt16LE(8) === 0x2100);
  const wire = decode(file, `artnet.poll_reply && ip.dst == ${peer.peerIP}`, ['frame.time_epoch']).map(([at]) => Number(at));
  const polls = decode(file, `artnet.poll && ip.src == ${peer.peerIP}`, ['frame.time_epoch']).map(([at]) => Number(at));
  const burst = polls.length ? polls[polls.length - 1] - polls[0] : 0;
  t.diagnostic(`${replies.length} replies to ${polls.length} polls on the wire over ${burst.toFixed(3)} s, ${sent} ArtDmx counted; ` +
    `replies on the wire at +${wire.map((x) => (x - wire[0]).toFixed(3)).join(', +')} s`);
  assert.equal(elsewhere.received.length, 0);
  // One poller gets one reply a second: any two replies are a second apart. The bridge takes each
  // reply's time before it finds the interface and sends, and a loaded machine may hold one back
  // between the two: up to a quarter of a second is allowed for that.
  assert.ok(replies.length >= 1 && wire.length >= 1, 'the burst is answered');
  for (let i = 0; i + 1 < wire.length; i++) {
    assert.ok(wire[i + 1] - wire[i] >= 0.75, `replies ${i + 1} and ${i + 2} ${(wire[i + 1] - wire[i]).toFixed(3)} s apart`);
  }
  for (const m of replies) assert.equal(replyFields(m.bytes).goodOutput, 0x80, 'DMX of universe 5 arrives');

  // The limit holds back no one for longer than a second.
  await new Promise((r) => setTimeout(r, 1100));
  const reply = await pollOnce(peer, socket, peer.bridgeIP);
  assert.equal(reply.swOut, 5);
});

// A desk on one network polls every 2.5 s, as Art-Net controllers do, while on another network a
// host polls 200 times a second and then a crowd of 200 hosts polls 2,000 times a second in all.
// The desk is answered at every poll; the flooding host gets about one reply a second; the crowd,
// like forged senders, draws no more than the bound of 28 replies in any second (16 known pollers,
// 4 newcomers, 8 subnet broadcasts).
test('a desk polling every 2.5 s is answered every time while another host, then a crowd of hosts, floods', async (t) => {
  const flood = vethPeer({ index: 1 });
  t.after(() => flood.close());
  const deskNet = vethPeer({ index: 2 });
  t.after(() => deskNet.close());
  // The crowd: 200 more addresses of the flooding host's namespace.
  const crowd = Array.from({ length: 200 }, (_, i) => `10.200.1.${20 + i}`);
  for (const a of crowd) {
    const r = flood.inside(['ip', 'addr', 'add', `${a}/24`, 'dev', 'ponto1']);
    assert.equal(r.status, 0, r.stderr);
  }
  const bridge = await startBridge({ settings: { universe: 5, address: 1 } });
  t.after(() => bridge.stop());
  await portsBound([6454]);
  const desk = await udpPeer(deskNet, 6454);
  t.after(() => desk.close());
  const flooder = await udpPeer(flood, 6454);
  t.after(() => flooder.close());
  const cap = await record([flood.dev, deskNet.dev]);
  t.after(() => cap.stop());
  await new Promise((r) => setTimeout(r, 1000)); // tshark reports its start before it sees the first packets

  // The crowd's polls come from one process inside the namespace, one socket per address.
  const crowdCode = `
    import dgram from 'node:dgram';
    const addresses = JSON.parse(process.env.CROWD);
    const poll = Buffer.from(process.env.POLL, 'hex');
    const sockets = await Promise.all(addresses.map((a) => new Promise((ok) => {
      const s = dgram.createSocket('udp4');
      s.on('error', () => {});
      s.bind(0, a, () => ok(s));
    })));
    const end = Date.now() + Number(process.env.MS);
    let i = 0;
    while (Date.now() < end) {
      await Promise.all(Array.from({ length: 20 }, () => new Promise((ok) => sockets[i++ % sockets.length].send(poll, 6454, process.env.TO, ok))));
      await new Promise((ok) => setTimeout(ok, 10));
    }
    for (const s of sockets) s.close();
  `;
  const polls = [];
  const deskRound = async (n) => {
    for (let i = 0; i < n; i++) {
      const before = desk.received.length;
      polls.push(Date.now());
      await desk.send(artPoll, deskNet.bridgeIP, 6454);
      await new Promise((r) => setTimeout(r, 2500));
      assert.ok(desk.received.slice(before).some((m) => m.bytes.readUInt16LE(8) === 0x2100), `desk poll ${polls.length} answered`);
    }
  };
  // The flooding host: 200 polls a second for about 13 s, the desk polling six times meanwhile.
  const hostFlood = flooder.send(artPoll, flood.bridgeIP, 6454, { count: 2600, batch: 2, pause: 10 });
  await deskRound(6);
  await hostFlood;
  // The crowd for about 13 s, the desk polling six times more.
  const crowdRun = new Promise((resolve, reject) => {
    const child = spawn('ip', ['netns', 'exec', flood.ns, process.execPath, '--input-type=module', '-e', crowdCode], {
      env: { ...process.env, CROWD: JSON.stringify(crowd), POLL: artPoll.toString('hex'), MS: '13000', TO: flood.bridgeIP },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    t.after(() => child.kill('SIGKILL'));
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`the crowd ended with ${code}`))));
  });
  await deskRound(6);
  await crowdRun;
  await new Promise((r) => setTimeout(r, 500)); // replies still on their way arrive
  const file = await cap.stop();

  const at = (filter) => decode(file, filter, ['frame.time_epoch']).map(([x]) => Number(x));
  const toDesk = at(`artnet.poll_reply && ip.dst == ${deskNet.peerIP}`);
  const toHost = at(`artnet.poll_reply && ip.dst == ${flood.peerIP}`);
  const fromHost = at(`artnet.poll && ip.src == ${flood.peerIP}`);
  const toCrowd = at(`artnet.poll_reply && ip.dst != ${flood.peerIP} && ip.dst != ${deskNet.peerIP}`);
  const fromCrowd = at(`artnet.poll && ip.src != ${flood.peerIP} && ip.src != ${deskNet.peerIP}`);
  t.diagnostic(`desk: ${toDesk.length} replies to ${polls.length} polls; host: ${toHost.length} replies to ${fromHost.length} polls; ` +
    `crowd: ${toCrowd.length} replies to ${fromCrowd.length} polls`);
  assert.equal(toDesk.length, polls.length, 'one reply to each of the desk\'s polls');
  assert.ok(fromHost.length >= 1000 && fromCrowd.length >= 5000, 'the floods reached the bridge');
  // The host: replies a second apart (a quarter of a second allowed for a loaded machine).
  for (let i = 0; i + 1 < toHost.length; i++) {
    assert.ok(toHost[i + 1] - toHost[i] >= 0.75, `host replies ${i + 1} and ${i + 2} ${(toHost[i + 1] - toHost[i]).toFixed(3)} s apart`);
  }
  // All replies together: never more than 28 in one second, so any 29 span a second (the same allowance).
  const all = [...toDesk, ...toHost, ...toCrowd].sort((a, b) => a - b);
  for (let i = 0; i + 28 < all.length; i++) {
    assert.ok(all[i + 28] - all[i] >= 0.75, `replies ${i + 1} and ${i + 29} ${(all[i + 28] - all[i]).toFixed(3)} s apart`);
  }
  assert.ok(toCrowd.length >= 4, 'the crowd is answered too, within the bound');
});

// Polls from many addresses of the lighting network, and a desk that starts polling while they go
// on. Everything on the peer's side runs in one process of the peer's namespace: each flooding
// address polls from a socket of its own bound to it on port 6454 (so that a reply to it lands
// there), the desk from its primary address with a socket on 0.0.0.0:6454, which also hears the
// subnet's broadcast. The bridge's end is 10.200.1.2/16.
const floodCode = `
  import dgram from 'node:dgram';
  const env = process.env;
  const addresses = JSON.parse(env.FLOOD);
  const poll = Buffer.from(env.POLL, 'hex');
  const open = (address) => new Promise((ok, fail) => {
    const s = dgram.createSocket({ type: 'udp4', reuseAddr: true });
    s.on('error', fail);
    s.bind(6454, address, () => ok(s));
  });
  const start = Date.now();
  const replies = [];  // [ms since start, to the desk]
  const listen = (s, desk) => s.on('message', (m) => {
    if (m.length >= 10 && m.readUInt16LE(8) === 0x2100) replies.push([Date.now() - start, desk]);
  });
  const desk = await open('0.0.0.0');
  listen(desk, true);
  const flood = await Promise.all(addresses.map(open));
  for (const s of flood) listen(s, false);
  const send = (s) => new Promise((ok) => s.send(poll, 6454, env.TO, () => ok()));
  const deskPolls = [];
  const deskTimer = setTimeout(function again() {
    if (Date.now() - start > Number(env.MS) - 2500) return;  // the flood still runs until the next poll
    deskPolls.push(Date.now() - start);
    send(desk);
    setTimeout(again, 2500);
  }, Number(env.DESK_AT));
  // ROTATE: 200 polls a second, each from the next address; else each address once a second.
  const [perTick, tick] = env.ROTATE ? [2, 10] : [1, 1000 / addresses.length];
  let i = 0;
  while (Date.now() - start < Number(env.MS)) {
    await Promise.all(Array.from({ length: perTick }, () => send(flood[i++ % flood.length])));
    await new Promise((ok) => setTimeout(ok, tick));
  }
  clearTimeout(deskTimer);
  await new Promise((ok) => setTimeout(ok, 600));  // the last replies arrive
  process.stdout.write(JSON.stringify({ deskPolls, replies, sent: i }));
  process.exit(0);
`;

const floodCases = [
  ['200 polls a second rotating over 400 addresses', { addresses: 400, rotate: true }],
  // Sixteen fill the table of known pollers; the others take the newcomers' share every second.
  ['20 addresses polling once a second each, more than the table of known pollers holds', { addresses: 20, rotate: false }],
];

for (const [name, { addresses, rotate }] of floodCases) {
  test(`a desk that starts polling during a flood of ${name} is answered at each poll, replies stay bounded`, async (t) => {
    const peer = vethPeer({ index: 1, prefix: 16 });
    t.after(() => peer.close());
    const flood = Array.from({ length: addresses }, (_, n) => `10.200.${10 + Math.floor(n / 250)}.${(n % 250) + 1}`);
    const batch = flood.map((a) => `addr add ${a}/16 dev ponto1`).join('\n');
    const r = spawnSync('ip', ['-n', peer.ns, '-batch', '-'], { input: batch, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 0, r.stderr);
    const bridge = await startBridge({ settings: { universe: 5, address: 1 } });
    t.after(() => bridge.stop());
    await portsBound([6454]);
    // 12.6 s of flood; the desk's first poll 2 s in, then every 2.5 s while the flood lasts.
    const out = await new Promise((resolve, reject) => {
      let text = '';
      const child = spawn('ip', ['netns', 'exec', peer.ns, process.execPath, '--input-type=module', '-e', floodCode], {
        env: { ...process.env, FLOOD: JSON.stringify(flood), POLL: artPoll.toString('hex'), TO: peer.bridgeIP, MS: '12600',
          DESK_AT: '2000', ...(rotate ? { ROTATE: '1' } : {}) },
        stdio: ['ignore', 'pipe', 'inherit'],
      });
      t.after(() => child.kill('SIGKILL'));
      child.stdout.on('data', (d) => { text += d; });
      child.on('exit', (code) => (code === 0 ? resolve(JSON.parse(text)) : reject(new Error(`the flood ended with ${code}`))));
    });
    const toDesk = out.replies.filter(([, desk]) => desk).map(([at]) => at);
    const all = out.replies.map(([at]) => at).sort((a, b) => a - b);
    t.diagnostic(`${out.sent} flood polls; desk polls at ${out.deskPolls.join(', ')} ms, replies it heard at ${toDesk.join(', ')} ms; ` +
      `${all.length} replies in all`);
    assert.ok(out.deskPolls.length >= 4, 'the desk polled during the flood');
    for (const p of out.deskPolls) {
      assert.ok(toDesk.some((at) => at >= p && at - p <= 2500), `the desk's poll at ${p} ms heard a reply before its next poll`);
    }
    // Never more than the bound in one second: any 29 replies span a second (a quarter of a second
    // allowed for a loaded machine, as above).
    const bound = 28;
    for (let i = 0; i + bound < all.length; i++) {
      assert.ok(all[i + bound] - all[i] >= 750, `replies ${i + 1} and ${i + bound + 1} ${all[i + bound] - all[i]} ms apart`);
    }
  });
}
