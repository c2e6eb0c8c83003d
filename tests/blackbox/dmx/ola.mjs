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

// The rig: olad's namespace with its end of the veth at olaIP, the test's end at bridgeIP on `dev`.
//   artnet: OLA universes patched to Art-Net output ports 0.. (at most 4), with net and subnet
//   e131: OLA universes patched to E1.31 output ports 0..
export async function olaRig({ net = 0, subnet = 0, artnet = [], e131 = [] }) {
  const ns = `pontola${process.pid}${Math.random().toString(16).slice(2, 6)}`;
  const dev = 'pontb0';
  const olaIP = '10.200.0.1';
  const bridgeIP = '10.200.0.2';
  ip('netns', 'add', ns);
  made.add(ns);
  ip('link', 'add', dev, 'type', 'veth', 'peer', 'name', 'ponto0');
  ip('link', 'set', 'ponto0', 'netns', ns);
  // "brd +": without a broadcast address OLA sends its broadcasts to 0.0.0.0, that is to itself.
  ip('-n', ns, 'addr', 'add', `${olaIP}/24`, 'brd', '+', 'dev', 'ponto0');
  ip('addr', 'add', `${bridgeIP}/24`, 'brd', '+', 'dev', dev);
  ip('-n', ns, 'link', 'set', 'lo', 'up');
  ip('-n', ns, 'link', 'set', 'ponto0', 'up');
  ip('link', 'set', dev, 'up');

  const uid = Number(spawnSync('id', ['-u', 'olad'], { encoding: 'utf8' }).stdout);
  const gid = Number(spawnSync('id', ['-g', 'olad'], { encoding: 'utf8' }).stdout);
  const work = tempDir('pont-ola-');
  const conf = path.join(work, 'conf');
  mkdirSync(conf);
  const files = {
    'ola-artnet.conf': [
      'enabled = true', `ip = ${olaIP}`, `net = ${net}`, `subnet = ${subnet}`, 'output_ports = 4',
      // The bridge answers no ArtPoll; without this OLA sends ArtDmx to subscribed nodes only.
      'always_broadcast = true', 'use_limited_broadcast = false', 'use_loopback = false',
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

  const inside = (args, timeout = 10000) => spawnSync('ip', ['netns', 'exec', ns, ...args],
    { encoding: 'utf8', timeout });
  // Ready when its RPC port accepts (an ola_set_dmx against an olad not yet up takes a second to fail).
  const end = Date.now() + 15000;
  while (inside(['bash', '-c', 'exec 3<>/dev/tcp/127.0.0.1/9010'], 2000).status !== 0) {
    if (exited || Date.now() > end) {
      olad.kill('SIGKILL');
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
      spawnSync('ip', ['netns', 'del', ns], { stdio: 'ignore', timeout: 10000 });
      made.delete(ns);
    },
  };
}
