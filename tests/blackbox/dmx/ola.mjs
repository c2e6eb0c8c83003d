// OLA's olad as a real Art-Net and E1.31 sender, in a network namespace of its own that a veth pair
// joins to the test's namespace (where the bridge runs). Both ends get private addresses inside
// those two namespaces only, so olad can send on nothing but the veth.
//
// What OLA 0.10.9 puts on the wire for an OLA universe U (checked with tshark in the tests):
// - Art-Net: the device's net N and subnet S (ola-artnet.conf) and U give the Port-Address
//   N << 8 | S << 4 | U % 16 (byte 14 = S << 4 | U % 16, byte 15 = N); OLA universes 3 and 19 collide.
//   With always_broadcast it goes to the subnet's broadcast address; N values give an ArtDmx of N
//   rounded up to even.
// - E1.31: the universe field is U itself (1..63999), sent to the group 239.255.hi.lo of U; N values
//   give N slots. No keep-alive repeats in either protocol: one packet per change.
import { spawn, spawnSync } from 'node:child_process';
import readline from 'node:readline';
import { chownSync, closeSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sleep, tempDir } from '../lib/bridge.mjs';

const ip = (...args) => {
  const r = spawnSync('ip', args, { encoding: 'utf8', timeout: 10000 });
  if (r.status !== 0) throw new Error(`ip ${args.join(' ')}: ${r.stderr || r.error}`);
};

const disabledPlugins = ['dummy', 'espnet', 'ftdidmx', 'gpio', 'karate', 'kinet', 'milinst', 'opendmx',
  'openpixelcontrol', 'osc', 'pathport', 'renard', 'sandnet', 'shownet', 'spi', 'stageprofi', 'uartdmx',
  'usbdmx', 'usbserial'];

// Namespaces that this process made, removed when it ends however it ends (olad itself is started
// with a parent-death signal, so it cannot outlive the test either).
const made = new Set();
function removeNamespaces() {
  for (const ns of made) spawnSync('ip', ['netns', 'del', ns], { stdio: 'ignore', timeout: 10000 });
  made.clear();
}
process.on('exit', removeNamespaces);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => { removeNamespaces(); process.exit(128 + os.constants.signals[sig]); });
}

// A namespace of its own joined to the test's namespace by a veth pair: its end is peerIP
// (10.200.<index>.1/24) on `peerDev`, the test's end bridgeIP (10.200.<index>.2/24) on `dev`. Each
// index is one pair; two pairs may be up at once (with a wider `prefix`, only one whose subnet
// holds the other's).
export function vethPeer({ index = 0, prefix = 24 } = {}) {
  const ns = `pontpeer${process.pid}${Math.random().toString(16).slice(2, 6)}`;
  const dev = `pontb${index}`;
  const peerDev = `ponto${index}`;
  const peerIP = `10.200.${index}.1`;
  const bridgeIP = `10.200.${index}.2`;
  ip('netns', 'add', ns);
  made.add(ns);
  ip('link', 'add', dev, 'type', 'veth', 'peer', 'name', peerDev);
  ip('link', 'set', peerDev, 'netns', ns);
  // "brd +": without a broadcast address OLA sends its broadcasts to 0.0.0.0, that is to itself.
  ip('-n', ns, 'addr', 'add', `${peerIP}/${prefix}`, 'brd', '+', 'dev', peerDev);
  ip('addr', 'add', `${bridgeIP}/${prefix}`, 'brd', '+', 'dev', dev);
  ip('-n', ns, 'link', 'set', 'lo', 'up');
  ip('-n', ns, 'link', 'set', peerDev, 'up');
  ip('link', 'set', dev, 'up');
  return {
    ns, dev, peerIP, bridgeIP,
    // Runs a command inside the namespace and waits for it.
    inside: (args, timeout = 10000) => spawnSync('ip', ['netns', 'exec', ns, ...args], { encoding: 'utf8', timeout }),
    // The pair goes first: a removed namespace takes its end of the pair with it only later, when
    // the system gets round to it, and the next pair of the same name would find this one still there.
    close() {
      spawnSync('ip', ['link', 'del', dev], { stdio: 'ignore', timeout: 10000 });
      spawnSync('ip', ['netns', 'del', ns], { stdio: 'ignore', timeout: 10000 });
      made.delete(ns);
    },
  };
}

// A UDP socket bound to peer.peerIP:port inside a vethPeer's namespace, in a node process of its own.
//   received: every datagram it got, { from, port, bytes (Buffer), at (Date.now() in this process) }
//   send(bytes, host, port, { count, batch, pause }): sends count copies, `batch` at a time with `pause`
//     ms between batches; resolves once all were handed to the system
export async function udpPeer(peer, port) {
  const code = `
    import dgram from 'node:dgram';
    import readline from 'node:readline';
    const out = (o) => process.stdout.write(JSON.stringify(o) + '\\n');
    const s = dgram.createSocket('udp4');
    s.on('message', (m, r) => out({ from: r.address, port: r.port, hex: m.toString('hex') }));
    s.on('error', (e) => { out({ error: e.message }); process.exit(1); });
    s.bind(Number(process.env.PEER_PORT), process.env.PEER_IP, () => out({ ready: true }));
    const sendOne = (b, port, host) => new Promise((ok) => s.send(b, port, host, ok));
    readline.createInterface({ input: process.stdin }).on('line', async (line) => {
      const c = JSON.parse(line);
      const b = Buffer.from(c.hex, 'hex');
      for (let i = 0; i < c.count; i += c.batch) {
        const n = Math.min(c.batch, c.count - i);
        await Promise.all(Array.from({ length: n }, () => sendOne(b, c.port, c.host)));
        if (c.pause) await new Promise((ok) => setTimeout(ok, c.pause));
      }
      out({ sent: c.id });
    });
    process.stdin.on('end', () => process.exit(0));
  `;
  const child = spawn('ip', ['netns', 'exec', peer.ns, process.execPath, '--input-type=module', '-e', code],
    { env: { ...process.env, PEER_IP: peer.peerIP, PEER_PORT: String(port) }, stdio: ['pipe', 'pipe', 'inherit'] });
  const received = [];
  const waiting = new Map();
  let ready;
  const isReady = new Promise((resolve, reject) => { ready = { resolve, reject }; });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const m = JSON.parse(line);
    if (m.ready) ready.resolve();
    else if (m.error) ready.reject(new Error(`udp peer: ${m.error}`));
    else if (m.sent !== undefined) waiting.get(m.sent)?.();
    else received.push({ from: m.from, port: m.port, bytes: Buffer.from(m.hex, 'hex'), at: Date.now() });
  });
  const gone = new Promise((resolve) => child.on('exit', resolve));
  child.on('exit', () => ready.reject(new Error('udp peer ended')));
  await isReady;
  let ids = 0;
  return {
    received,
    send(bytes, host, port, { count = 1, batch = 1, pause = 0 } = {}) {
      const id = ids++;
      const done = new Promise((resolve) => waiting.set(id, resolve));
      child.stdin.write(JSON.stringify({ id, hex: Buffer.from(bytes).toString('hex'), host, port, count, batch, pause }) + '\n');
      return done;
    },
    async close() {
      child.stdin.end();
      const t = setTimeout(() => child.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(t);
    },
  };
}

// The rig: olad's namespace with its end of the veth at olaIP, the test's end at bridgeIP on `dev`.
//   artnet: OLA universes patched to Art-Net output ports 0.. (at most 4), with net and subnet
//   e131: OLA universes patched to E1.31 output ports 0..
//   alwaysBroadcast: true broadcasts ArtDmx to the subnet; false leaves OLA's own default, under
//     which it sends ArtDmx only to the nodes that answered its ArtPoll, by unicast
export async function olaRig({ net = 0, subnet = 0, artnet = [], e131 = [], alwaysBroadcast = true }) {
  const peer = vethPeer({ index: 0 });
  const { ns, dev, bridgeIP } = peer;
  const olaIP = peer.peerIP;

  const uid = Number(spawnSync('id', ['-u', 'olad'], { encoding: 'utf8' }).stdout);
  const gid = Number(spawnSync('id', ['-g', 'olad'], { encoding: 'utf8' }).stdout);
  const work = tempDir('pont-ola-');
  const conf = path.join(work, 'conf');
  mkdirSync(conf);
  const files = {
    'ola-artnet.conf': [
      'enabled = true', `ip = ${olaIP}`, `net = ${net}`, `subnet = ${subnet}`, 'output_ports = 4',
      // Without it OLA sends ArtDmx only to the nodes that answered its poll.
      ...(alwaysBroadcast ? ['always_broadcast = true'] : []), 'use_limited_broadcast = false', 'use_loopback = false',
      'short_name = pont test', 'long_name = pont test sender'],
    'ola-e131.conf': [
      'enabled = true', `ip = ${olaIP}`, 'cid = 74ea8282-122a-47b9-b5f0-9f55476d8bea', 'input_ports = 0',
      'output_ports = 4', 'revision = 0.46', 'draft_discovery = false', 'prepend_hostname = false',
      'ignore_preview = true', 'dscp = 0'],
    'ola-port.conf': [
      ...artnet.map((u, i) => `2-1-O-${i} = ${u}`), // plugin 2: Art-Net
      ...e131.map((u, i) => `11-1-O-${i} = ${u}`), // plugin 11: E1.31
    ],
  };
  for (const p of disabledPlugins) files[`ola-${p}.conf`] = ['enabled = false'];
  for (const [name, lines] of Object.entries(files)) writeFileSync(path.join(conf, name), lines.join('\n') + '\n');
  // olad refuses to run as root; its own user must be able to reach and rewrite its config.
  for (const p of [work, conf, ...Object.keys(files).map((f) => path.join(conf, f))]) chownSync(p, uid, gid);

  const log = path.join(work, 'olad.log');
  const out = openSync(log, 'w');
  const olad = spawn('ip', ['netns', 'exec', ns, 'setpriv', `--reuid=${uid}`, `--regid=${gid}`, '--init-groups',
    '--pdeathsig', 'KILL', 'olad', '-c', conf, '--no-http', '--no-register-with-dns-sd', '-l', '2'],
  { stdio: ['ignore', out, out] });
  closeSync(out);
  let exited = false;
  const gone = new Promise((resolve) => olad.on('exit', () => { exited = true; resolve(); }));

  const { inside } = peer;
  // Ready when its RPC port accepts (an ola_set_dmx against an olad not yet up takes a second to fail).
  const end = Date.now() + 15000;
  while (inside(['bash', '-c', 'exec 3<>/dev/tcp/127.0.0.1/9010'], 2000).status !== 0) {
    if (exited || Date.now() > end) {
      olad.kill('SIGKILL');
      await gone;
      peer.close();
      throw new Error(`olad did not start: ${readFileSync(log, 'utf8').slice(-2000)}`);
    }
    await sleep(50);
  }

  return {
    ns, dev, olaIP, bridgeIP, log,
    // Replaces the whole OLA universe with these values (slot 1 first) and waits for olad's answer.
    set(universe, values) {
      const r = inside(['ola_set_dmx', '-u', String(universe), '-d', values.join(',')]);
      if (r.status !== 0) throw new Error(`ola_set_dmx -u ${universe}: ${r.stderr || r.error}`);
    },
    async close() {
      if (!exited) {
        olad.kill('SIGTERM');
        const t = setTimeout(() => olad.kill('SIGKILL'), 8000);
        await gone;
        clearTimeout(t);
      }
      peer.close();
    },
  };
}
