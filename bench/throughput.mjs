// Receive throughput: the bridge, the floor and the peer receivers, each in a namespace of its own
// and all pinned to one CPU, take the same stepped-up streams from the sendmmsg sender. Steps go
// to one receiver after another, so that a drift of the machine's load touches all of them alike.
// Loss is judged from two sides at once: the namespace's own UDP counters (/proc/net/snmp of the
// namespace: datagrams queued to a socket, and those dropped because its receive buffer was full)
// and the receiver's own count.
import { chownSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  bridgeEnv, bridgeExe, bridgeState, buildDir, memKiB, namespace, pinned, root, highPriority, run, sleep, tempDir, tool, waitFor,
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

export async function floorReceiver(proto, cpu, extra = [], { env } = {}) {
  const ns = await namespace();
  const p = ns.start(...pinned(cpu, tool('floor_rx'), ['--proto', proto, ...extra], { high: true }),
    { stdin: 'pipe', env: env ? { ...process.env, ...env } : undefined });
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

// The Windows bridge under Wine (bench/wine-bridge.mjs runs it inside the namespace), with its
// loopback show server. Wine's socket path is far slower than the native one: its own rates.
// `cpus` (e.g. "14,9"): the CPUs of the .exe and its wineserver (nice -20), else wherever they run.
export async function wineReceiver(exe, helperCpu, { cpus = null } = {}) {
  const ns = await namespace();
  const show = ns.start(...pinned(helperCpu, tool('show'), ['--serve-only', '--seconds', '900', '--port', '18080']));
  const w = ns.start(...pinned(cpus, process.execPath, [path.join(root, 'bench', 'wine-bridge.mjs'), exe, 'http://127.0.0.1:18080'],
    { high: cpus != null }), { stdin: 'pipe' });
  const line = await w.nextLine(90000);
  if (!line) {
    await w.stop();
    await show.stop();
    await ns.close();
    throw new Error(`the Wine bridge did not start: ${w.stderr}`);
  }
  const { pid, wineserver } = JSON.parse(line);
  return {
    ns, pid, wineserver,
    count: async () => {
      const s = await bridgeState(ns);
      return s ? { artnet: s.artnet, sacn: s.sacn } : {};
    },
    close: async () => {
      w.child.stdin.end();
      await Promise.race([w.exited, sleep(20000)]);
      await w.stop();
      await show.stop();
      await ns.close();
    },
  };
}

// ---- kernel counters and buffers ----------------------------------------------------------------

// The UDP counters of a namespace (read through its holder process, which lives in it).
export function udpCounters(ns) {
  const lines = readFileSync(`/proc/${ns.holder.pid}/net/snmp`, 'utf8').split('\n').filter((l) => l.startsWith('Udp:'));
  const names = lines[0].trim().split(/\s+/).slice(1);
  const values = lines[1].trim().split(/\s+/).slice(1).map(Number);
  return Object.fromEntries(names.map((n, i) => [n, values[i]]));
}

// The receive buffer the kernel granted each UDP socket bound to `port` in the namespace (ss's rb:
// the kernel's figure, which is twice what was asked for, capped at twice net.core.rmem_max).
export async function receiveBuffers(ns, port) {
  const r = await ns.run('ss', ['-uamn']);
  const out = [];
  const re = new RegExp(`:${port}\\s[^\\n]*\\n\\s*skmem:\\([^)]*\\brb(\\d+)`, 'g');
  for (const m of r.out.matchAll(re)) out.push(Number(m[1]));
  return out;
}

// ---- the steps ----------------------------------------------------------------------------------

export const rates = [20000, 40000, 80000, 120000, 160000, 240000, 320000, 400000, 480000, 560000, 640000, 800000, 960000,
  1120000, 1280000, 1440000, 1600000];
export const wineRates = [2000, 4000, 8000, 12000, 16000, 24000, 32000, 48000, 64000];
// Sustained steps: a short one measures how much the receive buffer holds, not the receiver.
let stepSeconds = 3;
let floodSeconds = 3;

async function blast(rx, proto, rate, count, maxMs, cpus) {
  // The configured universe's sequence numbers and values go on from the previous step: receivers
  // that drop late packets by their sequence number see one sender's unbroken stream.
  rx.seq ??= 0;
  rx.base ??= 1;
  const r = await rx.ns.run(...highPriority(tool('blast'), ['--proto', proto, '--to', target, '--from', source,
    '--batch', rate > 0 ? '16' : '64',
    '--seq0', String(rx.seq), '--base', String(rx.base), '--sources', String(rx.sources ?? 1),
    '--rate', String(rate), '--count', String(count), '--max-ms', String(maxMs),
    '--threads', String(cpus.length), '--cpus', cpus.join(','), '--every', String(mix.every), '--others', String(mix.others)]),
  { timeoutMs: maxMs + 10000 });
  const out = JSON.parse(r.out);
  rx.seq = (rx.seq + out.cfg) % 256;
  rx.base = out.last + 1;
  return out;
}

// One step: the datagrams sent; how many the kernel queued to the namespace's sockets and how many
// it dropped for a full receive buffer; how many the receiver counted (all of them where it counts
// every universe, else those of the configured one). Lost: sent but not counted by the receiver.
async function step(rx, proto, rate, senderCpus, seconds) {
  const pick = (c) => (rx.counts === 'total' ? (c[proto] ?? c.total) : c.cfg);
  const before = pick(await rx.count());
  const k0 = udpCounters(rx.ns);
  const count = rate > 0 ? Math.round(rate * seconds) : 1e9;
  const s = await blast(rx, proto, rate, count, rate > 0 ? seconds * 1500 : seconds * 1000, senderCpus);
  await sleep(rx.drainMs ?? 200); // what the socket still holds is read
  const after = pick(await rx.count());
  const k1 = udpCounters(rx.ns);
  const sent = rx.counts === 'total' ? s.sent : s.cfg;
  const got = (after ?? NaN) - (before ?? NaN);
  return {
    target: rate, achieved: s.rate, seconds: s.ns / 1e9, sent, got, lost: sent - got,
    kernelIn: k1.InDatagrams - k0.InDatagrams, kernelDropped: k1.RcvbufErrors - k0.RcvbufErrors,
    kernelErrors: k1.InErrors - k0.InErrors, total: s.sent,
  };
}

const clean = (s) => s.lost === 0 && s.kernelDropped === 0 && s.kernelErrors === 0;
const short = (s, rate) => s.achieved < rate * 0.9;
const describe = (s) => `sent ${s.sent} counted ${s.got} at ${Math.round(s.achieved)}/s; kernel queued ${s.kernelIn} `
  + `of ${s.total}, dropped ${s.kernelDropped} (buffer full), errors ${s.kernelErrors}`;

// Steps a set of receivers up the rates together. A step where the sender fell short of the rate
// (below 0.9 of it: the machine's other tenants) is sent again, up to `shortTries` times; it never
// ends a climb. A step with loss is tried again, up to `lossTries` times, before it counts (a
// shared machine has its hiccups); the first step that loses every time ends that receiver's
// climb. Two halvings between the last clean step and the first lossy one refine the figure.
// Two clean rates in a row that the sender could not reach end it too. A receiver that never lost anything has only a lower bound (`bounded` false): the most the
// sender reached without loss. Then `floods` rounds as fast as the sender goes; the best round
// is the receiver's capacity.
let lossTries = 2;
let shortTries = 3;
let floods = 2;

async function tryAt(rx, proto, rate, senderCpus, log) {
  let s;
  let shorts = 0;
  let losses = 0;
  for (;;) {
    s = await step(rx, proto, rate, senderCpus, stepSeconds);
    if (short(s, rate) && ++shorts < shortTries) continue;
    if (!clean(s) && ++losses < lossTries) continue;
    break;
  }
  log(`${proto} ${rx.name} ${rate}/s: ${describe(s)}${short(s, rate) ? ' (sender short)' : ''}${clean(s) ? '' : ' LOSS'}`);
  return s;
}

export async function climb(receivers, proto, senderCpus, log, rateList = rates) {
  const res = new Map(receivers.map((r) => [r.name, {
    lossFree: 0, bounded: false, firstLoss: null, capacity: 0, kernelCapacity: 0, buffers: [], steps: [],
  }]));
  for (const rx of receivers) res.get(rx.name).buffers = await receiveBuffers(rx.ns, proto === 'artnet' ? 6454 : 5568);
  const bounds = new Map();
  let active = [...receivers];
  for (const rate of rateList) {
    if (active.length === 0) break;
    for (const rx of [...active]) {
      const out = res.get(rx.name);
      const s = await tryAt(rx, proto, rate, senderCpus, log);
      out.steps.push(s);
      if (clean(s)) {
        out.lossFree = Math.max(out.lossFree, s.achieved);
        // Two rates in a row that the sender could not reach, however often sent: what it reached
        // was clean, and higher rates would only measure the sender. A lower bound ("≥").
        rx.shortRates = short(s, rate) ? (rx.shortRates ?? 0) + 1 : 0;
        if (rx.shortRates >= 2) active = active.filter((a) => a !== rx);
      } else {
        out.bounded = true;
        out.firstLoss = { rate: s.achieved, lossPct: (100 * s.lost) / s.sent, kernelDropped: s.kernelDropped };
        bounds.set(rx.name, [out.lossFree, Math.min(rate, s.achieved)]);
        active = active.filter((a) => a !== rx);
      }
    }
  }
  for (let halving = 0; halving < 2; halving++) {
    for (const rx of receivers) {
      const b = bounds.get(rx.name);
      if (!b || b[1] - b[0] < b[1] * 0.05) continue;
      const mid = Math.round((b[0] + b[1]) / 2);
      const s = await tryAt(rx, proto, mid, senderCpus, log);
      res.get(rx.name).steps.push(s);
      if (clean(s)) {
        res.get(rx.name).lossFree = Math.max(res.get(rx.name).lossFree, s.achieved);
        b[0] = Math.max(mid, s.achieved);
      } else {
        b[1] = Math.min(mid, s.achieved);
      }
    }
  }
  for (let round = 0; round < floods; round++) {
    for (const rx of receivers) {
      const s = await step(rx, proto, 0, senderCpus, floodSeconds);
      // Counted per second of sending; for a receiver that counts only its universe, scaled to the
      // whole stream so that the figures compare.
      const scale = rx.counts === 'total' ? 1 : mix.every;
      const counted = (s.got * scale) / s.seconds;
      const out = res.get(rx.name);
      out.capacity = Math.max(out.capacity, counted);
      out.kernelCapacity = Math.max(out.kernelCapacity, s.kernelIn / s.seconds);
      log(`${proto} ${rx.name} flood: offered ${Math.round(s.achieved)}/s counted ${Math.round(counted)}/s; ${describe(s)}`);
    }
  }
  return res;
}

// The bridge asks for a 4 MB receive buffer on both sockets; the floor does the same. The floor's
// recvmmsg variant reads up to 32 datagrams per call with the same options. The stock rows run
// the bridge and the floor with their request capped as stock Linux caps it (bench_rcvbuf_cap).
const bridgeRcvbuf = ['--rcvbuf', String(4 * 1024 * 1024)];
export const stockRmemMax = 212992;
const stockEnv = () => ({ LD_PRELOAD: path.join(buildDir, 'bench', 'bench_rcvbuf_cap.so') });

export async function throughput({ rxCpu, senderCpus, helperCpu, log, quick = false, wineExe = null, wineCpus = null }) {
  if (quick) {
    lossTries = 1;
    shortTries = 2;
    floods = 1;
    stepSeconds = 1;
    floodSeconds = 1;
  }
  const out = {};
  const bridge = await bridgeReceiver(rxCpu, helperCpu);
  const olad = await oladReceiver(rxCpu, helperCpu);
  try {
    for (const proto of ['artnet', 'sacn']) {
      const extra = [];
      const closers = [];
      const add = (name, counts, rx) => {
        extra.push({ name, counts, ...rx });
        closers.push(rx);
      };
      add('floor', 'total', await floorReceiver(proto, rxCpu, bridgeRcvbuf));
      add('floor recvmmsg', 'total', await floorReceiver(proto, rxCpu, [...bridgeRcvbuf, '--batch', '32']));
      // Two desks on the configured universe at one priority, merged by the bridge (E1.31 tells them
      // apart by CID; Art-Net's merge is the same code).
      if (proto === 'sacn') add('bridge 2 sources', 'total', { ...await bridgeReceiver(rxCpu, helperCpu), sources: 2 });
      if (proto === 'artnet') {
        add('bridge stock', 'total', await bridgeReceiver(rxCpu, helperCpu, { env: stockEnv() }));
        add('floor stock', 'total', await floorReceiver(proto, rxCpu, bridgeRcvbuf, { env: stockEnv() }));
      }
      const peerName = proto === 'artnet' ? 'dmxnet' : 'sacn';
      add(peerName, 'cfg', proto === 'artnet'
        ? await nodeReceiver('dmxnet-rx.cjs', [target], rxCpu)
        : await nodeReceiver('sacn-rx.cjs', ['127.0.0.1'], rxCpu));
      try {
        const receivers = [
          extra[0], extra[1],
          { name: 'bridge', counts: 'total', ...bridge },
          { name: 'olad', counts: 'cfg', ...olad },
          ...extra.slice(2),
        ];
        out[proto] = Object.fromEntries(await climb(receivers, proto, senderCpus, log));
      } finally {
        for (const c of closers) await c.close();
      }
    }
  } finally {
    await olad.close();
    await bridge.close();
  }
  if (wineExe) {
    // The .exe under Wine: Art-Net only, its own rates, the bridge's wineserver on the next CPU.
    try {
      const w = await wineReceiver(wineExe, helperCpu, { cpus: wineCpus });
      try {
        await sleep(1000);
        const memStart = memKiB(w.pid);
        out.wine = Object.fromEntries(await climb([{ name: 'bridge (Wine)', counts: 'total', drainMs: 1000, ...w }],
          'artnet', senderCpus, log, wineRates));
        out.wine.memory = { memStart, memEnd: memKiB(w.pid), counted: (await w.count()).artnet ?? null };
        log(`wine memory: ${JSON.stringify(out.wine.memory)}`);
      } finally {
        await w.close();
      }
    } catch (e) {
      log(`wine receive: ${e.stack || e}`);
      out.wine = { error: String(e.message || e) };
    }
  }
  return out;
}
