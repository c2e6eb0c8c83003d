// Receive throughput: the bridge, the floor and the peer receivers, each in a namespace of its own
// and all pinned to one CPU, take the same stepped-up streams from the sendmmsg sender. Steps go
// to one receiver after another, so that a drift of the machine's load touches all of them alike.
import { chownSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  bridgeEnv, bridgeExe, bridgeState, namespace, pinned, root, highPriority, run, sleep, tempDir, tool, waitFor,
} from './lib.mjs';

const target = '10.201.0.1'; // bench0 in each namespace: loopback delivery, an address olad accepts
const source = '10.201.0.2';
export const mix = { every: 16, others: 63 }; // 1 datagram in 16 for the configured universe, 63 others

// ---- receivers: open() -> { count() -> { total } | { cfg }, close() } ------------------------

function lineCounter(p) {
  return async () => {
    p.send('q\n');
    const l = await p.nextLine(5000);
    return l ? JSON.parse(l) : {};
  };
}

export async function floorReceiver(proto, cpu, extra = []) {
  const ns = await namespace();
  const p = ns.start(...pinned(cpu, tool('floor_rx'), ['--proto', proto, ...extra], { high: true }), { stdin: 'pipe' });
  await sleep(100);
  return { ns, count: lineCounter(p), close: async () => { await p.stop(); await ns.close(); } };
}

export async function bridgeReceiver(cpu, helperCpu, { high = true, exe = bridgeExe, env = {} } = {}) {
  const ns = await namespace();
  const show = ns.start(...pinned(helperCpu, tool('show'), ['--serve-only', '--seconds', '900', '--port', '18080']));
  const b = ns.start(...pinned(cpu, exe, [], { high }), { env: { ...bridgeEnv(), ...env } });
  await waitFor(() => bridgeState(ns), { timeout: 10000, interval: 20, what: 'the bridge to start' })
    .catch((e) => { throw new Error(`${e.message}: ${b.stderr}`); });
  return {
    ns, pid: b.pid,
    count: async () => {
      const s = await bridgeState(ns);
      return s ? { artnet: s.artnet, sacn: s.sacn } : {};
    },
    close: async () => { await b.stop(); await show.stop(); await ns.close(); },
  };
}

// olad as the Art-Net and E1.31 receiver of OLA universe 1 (Art-Net Port-Address 1, E1.31 universe 1),
// with a fresh copy of its config folder; its count is what ola_uni_stats reads from it over RPC.
export async function oladReceiver(cpu, helperCpu) {
  const ns = await namespace();
  const conf = tempDir('pont-bench-ola-');
  const off = ['dummy', 'espnet', 'ftdidmx', 'gpio', 'karate', 'kinet', 'milinst', 'opendmx', 'openpixelcontrol',
    'osc', 'pathport', 'renard', 'sandnet', 'shownet', 'spi', 'stageprofi', 'uartdmx', 'usbdmx', 'usbserial'];
  for (const n of off) writeFileSync(path.join(conf, `ola-${n}.conf`), 'enabled = false\n');
  writeFileSync(path.join(conf, 'ola-artnet.conf'), [
    'enabled = true', `ip = ${target}`, 'net = 0', 'subnet = 0', 'output_ports = 0', 'always_broadcast = false',
    'use_limited_broadcast = false', 'use_loopback = false', 'short_name = bench', 'long_name = bench', ''].join('\n'));
  writeFileSync(path.join(conf, 'ola-e131.conf'), [
    'enabled = true', `ip = ${target}`, 'cid = 74ea8282-122a-47b9-b5f0-9f55476d8bea', 'input_ports = 1',
    'output_ports = 0', 'revision = 0.46', 'draft_discovery = false', 'prepend_hostname = false',
    'ignore_preview = true', 'dscp = 0', ''].join('\n'));
  writeFileSync(path.join(conf, 'ola-port.conf'), '2-1-I-0 = 1\n11-1-I-0 = 1\n');
  const ids = await run('id', ['-u', 'olad']);
  const gid = await run('id', ['-g', 'olad']);
  for (const f of ['', ...off.map((n) => `ola-${n}.conf`), 'ola-artnet.conf', 'ola-e131.conf', 'ola-port.conf']) {
    chownSync(path.join(conf, f), Number(ids.out), Number(gid.out));
  }
  const olad = ns.start(...pinned(cpu, 'setpriv', ['--pdeathsig', 'KILL', '--reuid=olad', '--regid=olad', '--init-groups',
    'olad', '-c', conf, '--no-http', '--no-register-with-dns-sd', '-l', '1'], { high: true }));
  await waitFor(async () => (await ns.run('bash', ['-c', 'exec 3<>/dev/tcp/127.0.0.1/9010'])).code === 0,
    { timeout: 10000, interval: 50, what: 'olad to start' })
    .catch((e) => { throw new Error(`${e.message}: ${olad.stderr}`); });
  // Its ports are patched from the config once the plugins have started.
  // Not waited for beyond the bound: the figures then show what olad counted.
  await waitFor(async () => /patched to universe 1[\s\S]*patched to universe 1/.test((await ns.run('ola_dev_info', [])).out),
    { timeout: 10000, interval: 100, what: 'olad\'s ports patched' }).catch(() => {});
  const stats = ns.start(...pinned(helperCpu, 'ola_uni_stats', ['1']), { stdin: 'pipe' });
  await sleep(300);
  return {
    ns,
    count: async () => {
      stats.taken = stats.lines.length;
      stats.send('p\n');
      let frames = null;
      for (;;) {
        const l = await stats.nextLine(5000);
        if (l == null) break;
        const m = /Frames Received: (\d+)/.exec(l);
        if (m) frames = Number(m[1]);
        if (frames != null && l.startsWith('---')) break;
      }
      return frames == null ? {} : { cfg: frames };
    },
    close: async () => {
      stats.send('q\n');
      await Promise.race([stats.exited, sleep(1000)]);
      await stats.stop();
      await olad.stop({ graceMs: 4000 });
      await ns.close();
    },
  };
}

async function nodeReceiver(script, argv, cpu) {
  const ns = await namespace();
  const p = ns.start(...pinned(cpu, process.execPath, [path.join(root, 'bench', 'peers', script), ...argv], { high: true }), { stdin: 'pipe' });
  const ready = await p.nextLine(10000);
  if (!ready) throw new Error(`${script} did not start: ${p.stderr}`);
  return { ns, count: lineCounter(p), close: async () => { await p.stop(); await ns.close(); } };
}

// ---- the steps ----------------------------------------------------------------------------------

export const rates = [20000, 40000, 60000, 80000, 120000, 160000, 240000, 320000, 480000, 640000, 960000];
const stepSeconds = 0.4;

async function blast(rx, proto, rate, count, maxMs, cpus) {
  // The configured universe's sequence numbers and values go on from the previous step: receivers
  // that drop late packets by their sequence number see one sender's unbroken stream.
  rx.seq ??= 0;
  rx.base ??= 1;
  const r = await rx.ns.run(...highPriority(tool('blast'), ['--proto', proto, '--to', target, '--from', source,
    '--batch', rate > 0 ? '16' : '64',
    '--seq0', String(rx.seq), '--base', String(rx.base),
    '--rate', String(rate), '--count', String(count), '--max-ms', String(maxMs),
    '--threads', String(cpus.length), '--cpus', cpus.join(','), '--every', String(mix.every), '--others', String(mix.others)]),
  { timeoutMs: maxMs + 10000 });
  const out = JSON.parse(r.out);
  rx.seq = (rx.seq + out.cfg) % 256;
  rx.base = out.last + 1;
  return out;
}

// One step: the datagrams sent, and how many of them the receiver counted (all of them where it
// counts every universe, else those of the configured one).
async function step(rx, proto, rate, senderCpus) {
  const pick = (c) => (rx.counts === 'total' ? (c[proto] ?? c.total) : c.cfg);
  const before = pick(await rx.count());
  const count = rate > 0 ? Math.round(rate * stepSeconds) : 100000000;
  const s = await blast(rx, proto, rate, count, rate > 0 ? stepSeconds * 3000 : 1000, senderCpus);
  await sleep(150); // what the socket still holds is read
  const after = pick(await rx.count());
  const sent = rx.counts === 'total' ? s.sent : s.cfg;
  const got = (after ?? NaN) - (before ?? NaN);
  return { target: rate, achieved: s.rate, seconds: s.ns / 1e9, sent, got, lost: sent - got };
}

// Steps a set of receivers up the rates together. A step with loss is tried again, up to `tries`
// times, before it counts (a shared machine has its hiccups); the first step that loses every time
// ends that receiver's climb, and so does a rate the sender cannot reach. Two halvings between the
// last clean step and the first lossy one refine the figure. Then `floods` rounds of one second
// as fast as the sender goes; the best round is the receiver's capacity.
let tries = 3;
let floods = 3;

async function cleanAt(rx, proto, rate, senderCpus, log) {
  let s;
  for (let t = 0; t < tries; t++) {
    s = await step(rx, proto, rate, senderCpus);
    if (s.lost === 0) break;
  }
  log(`${proto} ${rx.name} ${rate}/s: sent ${s.sent} counted ${s.got} at ${Math.round(s.achieved)}/s`);
  return s;
}

export async function climb(receivers, proto, senderCpus, log) {
  const res = new Map(receivers.map((r) => [r.name, { lossFree: 0, firstLoss: null, senderBound: false, capacity: 0 }]));
  const bounds = new Map();
  let active = [...receivers];
  for (const rate of rates) {
    if (active.length === 0) break;
    for (const rx of [...active]) {
      const out = res.get(rx.name);
      const s = await cleanAt(rx, proto, rate, senderCpus, log);
      if (s.achieved < rate * 0.9) {
        out.senderBound = true;
        if (s.lost === 0) out.lossFree = Math.max(out.lossFree, s.achieved);
        active = active.filter((a) => a !== rx);
      } else if (s.lost !== 0) {
        out.firstLoss = { rate: s.achieved, lossPct: (100 * s.lost) / s.sent };
        bounds.set(rx.name, [out.lossFree, rate]);
        active = active.filter((a) => a !== rx);
      } else {
        out.lossFree = s.achieved;
      }
    }
  }
  for (let halving = 0; halving < 2; halving++) {
    for (const rx of receivers) {
      const b = bounds.get(rx.name);
      if (!b) continue;
      const mid = Math.round((b[0] + b[1]) / 2);
      const s = await cleanAt(rx, proto, mid, senderCpus, log);
      if (s.lost === 0 && s.achieved >= mid * 0.9) {
        res.get(rx.name).lossFree = Math.max(res.get(rx.name).lossFree, s.achieved);
        b[0] = mid;
      } else {
        b[1] = mid;
      }
    }
  }
  for (let round = 0; round < floods; round++) {
    for (const rx of receivers) {
      const s = await step(rx, proto, 0, senderCpus);
      // Counted per second of sending; for a receiver that counts only its universe, scaled to the
      // whole stream so that the figures compare.
      const scale = rx.counts === 'total' ? 1 : mix.every;
      const counted = (s.got * scale) / s.seconds;
      const out = res.get(rx.name);
      out.capacity = Math.max(out.capacity, counted);
      log(`${proto} ${rx.name} flood: offered ${Math.round(s.achieved)}/s counted ${Math.round(counted)}/s`);
    }
  }
  return res;
}

// What a change of the receive loop would buy, shown on the floor (Art-Net only, to keep the run short).
// The bridge asks for a 4 MB receive buffer on both sockets; the floor does the same.
const bridgeRcvbuf = ['--rcvbuf', String(4 * 1024 * 1024)];
const whatIf = [
  ['floor default receive buffer', []],
  ['floor recvmmsg 32', [...bridgeRcvbuf, '--batch', '32']],
];

export async function throughput({ rxCpu, senderCpus, helperCpu, log, quick = false }) {
  if (quick) {
    tries = 2;
    floods = 1;
  }
  const out = {};
  const bridge = await bridgeReceiver(rxCpu, helperCpu);
  const olad = await oladReceiver(rxCpu, helperCpu);
  try {
    for (const proto of ['artnet', 'sacn']) {
      const floor = await floorReceiver(proto, rxCpu, bridgeRcvbuf);
      const variants = proto === 'artnet' && !quick
        ? await Promise.all(whatIf.map(async ([name, extra]) => ({ name, counts: 'total', ...(await floorReceiver(proto, rxCpu, extra)) })))
        : [];
      const peer = proto === 'artnet'
        ? await nodeReceiver('dmxnet-rx.cjs', [target], rxCpu)
        : await nodeReceiver('sacn-rx.cjs', ['127.0.0.1'], rxCpu);
      try {
        const receivers = [
          { name: 'floor', counts: 'total', ...floor },
          { name: 'bridge', counts: 'total', ...bridge },
          { name: 'olad', counts: 'cfg', ...olad },
          { name: proto === 'artnet' ? 'dmxnet' : 'sacn', counts: 'cfg', ...peer },
          ...variants,
        ];
        out[proto] = Object.fromEntries(await climb(receivers, proto, senderCpus, log));
      } finally {
        await floor.close();
        for (const v of variants) await v.close();
        await peer.close();
      }
    }
  } finally {
    await olad.close();
    await bridge.close();
  }
  return out;
}
