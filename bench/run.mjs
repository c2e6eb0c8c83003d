// The benchmark run: every figure, each beside its reference measured in the same run, printed as
// one Markdown table. Figures, not verdicts: nothing here fails on a number.
// Usage (as root, after bench/run.sh has built build/bench): node bench/run.mjs [--quick] [--write FILE]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, memory } from './idle.mjs';
import { latency } from './latency.mjs';
import { buildDir, root } from './lib.mjs';
import { panel } from './panel.mjs';
import { startup } from './startup.mjs';
import { mix, throughput } from './throughput.mjs';

const argv = process.argv.slice(2);
const quick = argv.includes('--quick');
const writeTo = argv.includes('--write') ? argv[argv.indexOf('--write') + 1] : null;
const windowsBuild = path.resolve(root, process.env.PONT_BENCH_BUILD_WINDOWS || 'build/bench-windows');

const t0 = Date.now();
const log = (s) => process.stderr.write(`[${((Date.now() - t0) / 1000).toFixed(1).padStart(6)} s] ${s}\n`);

// CPUs: the receiver under test on the last one, the sender's threads on the ones before it, then
// a helper CPU (show server, counters) and wrk's. With fewer CPUs they wrap around.
const n = os.cpus().length;
const cpu = (k) => ((n - 1 - k) % n + n) % n;
const rxCpu = cpu(0);
const senderCpus = [1, 2, 3, 4].map(cpu).filter((c, i, a) => c !== rxCpu && a.indexOf(c) === i);
const helperCpu = cpu(5);
const wrkCpus = [cpu(6), cpu(7)];

function sh(cmd, args) {
  try { return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(); } catch { return '?'; }
}
const pkgVersion = (p) => {
  try { return JSON.parse(readFileSync(path.join(root, 'node_modules', p, 'package.json'), 'utf8')).version; } catch { return '?'; }
};

const machine = {
  cpu: (/model name\s*:\s*(.*)/.exec(readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? '?').trim(),
  cpus: n,
  memGiB: (os.totalmem() / 2 ** 30).toFixed(0),
  kernel: os.release(),
  load: os.loadavg().map((x) => x.toFixed(1)).join(' '),
  gcc: sh('g++', ['-dumpfullversion']),
  node: process.version,
  olad: sh('olad', ['--version']).replace(/^.*version:\s*/, ''),
  sacn: pkgVersion('sacn'),
  dmxnet: pkgVersion('dmxnet'),
  wrk: sh('dpkg-query', ['-W', '-f=${Version}', 'wrk']),
};

// ---- run ------------------------------------------------------------------------------------------

const results = { machine, date: new Date().toISOString(), quick };
log(`machine: ${JSON.stringify(machine)}; receiver CPU ${rxCpu}, sender CPUs ${senderCpus}, helper ${helperCpu}, wrk ${wrkCpus}`);

async function guarded(name, fn) {
  try {
    return await fn();
  } catch (e) {
    log(`${name}: ${e.stack || e}`);
    return { error: String(e.message || e) };
  }
}

// Idle and latency share their minute: the idle bridges do nothing, by definition.
log('idle and latency');
[results.idle, results.latency] = await Promise.all([
  guarded('idle', () => idle({ seconds: quick ? 10 : 60, log })),
  guarded('latency', () => latency({ cpu: rxCpu, helperCpus: [helperCpu, wrkCpus[0]], changes: quick ? 40 : 250, log })),
]);
log('throughput');
results.throughput = await guarded('throughput', () => throughput({ rxCpu, senderCpus, helperCpu, log, quick }));
log('memory');
results.memory = await guarded('memory', () => memory({ cpu: rxCpu, senderCpus, datagrams: quick ? 1000000 : 10000000,
  requests: 10000, log }));
log('panel');
results.panel = await guarded('panel', () => panel({ cpu: rxCpu, wrkCpus, senderCpu: senderCpus[0], seconds: quick ? 3 : 5, log }));
log('startup');
results.startup = await guarded('startup', () => startup({ cpus: [rxCpu, helperCpu], runs: 20, log }));
const size = (p) => (existsSync(p) ? statSync(p).size : null);
results.sizes = {
  bridgeExe: size(path.join(windowsBuild, 'bridge', 'TavrinsLightPont.exe')),
  installerExe: size(path.join(windowsBuild, 'installer', 'installer.exe')),
  nativeBridge: size(path.join(buildDir, 'bridge', 'TavrinsLightPont')),
};
results.seconds = (Date.now() - t0) / 1000;
writeFileSync(path.join(buildDir, 'results.json'), JSON.stringify(results, null, 2));

// ---- table ----------------------------------------------------------------------------------------

const int = (x) => (x == null || Number.isNaN(x) ? 'n/a' : Math.round(x).toLocaleString('en-US'));
const fix = (x, d = 2) => (x == null || Number.isNaN(x) ? 'n/a' : Number(x).toFixed(d));
const mb = (kib) => (kib == null || Number.isNaN(kib) ? 'n/a' : (kib / 1024).toFixed(1));
const yes = (ok) => (ok == null ? '—' : ok ? 'yes' : '**no**');
const rows = [];
const row = (...cells) => rows.push(`| ${cells.join(' | ')} |`);

const tp = results.throughput;
for (const proto of ['artnet', 'sacn']) {
  const label = proto === 'artnet' ? 'Art-Net' : 'sACN';
  const r = tp?.[proto];
  if (!r) {
    row(`${label} receive`, 'error', tp?.error ?? '', '', '', '');
    continue;
  }
  const peers = Object.keys(r).filter((k) => !['floor', 'bridge'].includes(k) && !k.startsWith('floor '));
  const lf = (k) => (r[k].senderBound ? `≥ ${int(r[k].lossFree)}` : int(r[k].lossFree));
  const bestLf = Math.max(...peers.map((k) => r[k].lossFree));
  const bestCap = Math.max(...peers.map((k) => r[k].capacity));
  const bestLfName = peers.find((k) => r[k].lossFree === bestLf);
  const bestCapName = peers.find((k) => r[k].capacity === bestCap);
  const lfRatio = r.bridge.lossFree / r.floor.lossFree;
  const capRatio = r.bridge.capacity / r.floor.capacity;
  row(`${label}: loss-free rate, datagrams/s (1 in ${mix.every} of the configured universe)`, lf('bridge'),
    `floor ${lf('floor')}`, fix(lfRatio), '≥ 0.9 × floor', yes(lfRatio >= 0.9));
  row(`${label}: capacity, datagrams counted/s (best 1-s flood)`, int(r.bridge.capacity), `floor ${int(r.floor.capacity)}`,
    fix(capRatio), '≥ 0.9 × floor', yes(capRatio >= 0.9));
  row(`${label}: peers, loss-free rate`, lf('bridge'), peers.map((k) => `${k} ${lf(k)}`).join(', '),
    `${fix(r.bridge.lossFree / bestLf, 1)} × ${bestLfName}`, '≥ 5 × best peer', yes(r.bridge.lossFree >= 5 * bestLf));
  row(`${label}: peers, capacity (configured universe × ${mix.every})`, int(r.bridge.capacity),
    peers.map((k) => `${k} ${int(r[k].capacity)}`).join(', '), `${fix(r.bridge.capacity / bestCap, 1)} × ${bestCapName}`,
    '≥ 5 × best peer', yes(r.bridge.capacity >= 5 * bestCap));
  for (const v of Object.keys(r).filter((k) => k.startsWith('floor '))) {
    row(`${label}: what-if, ${v.slice(6)}`, '', `loss-free ${lf(v)}, capacity ${int(r[v].capacity)}`,
      `${fix(r[v].lossFree / r.floor.lossFree)} / ${fix(r[v].capacity / r.floor.capacity)} × floor`, '', '');
  }
}

const lat = results.latency;
if (lat?.bridge) {
  const ms = (s) => `${fix(s.p50 / 1000)} / ${fix(s.p99 / 1000)} / ${fix(s.max / 1000)}`;
  const added = (lat.bridge.p99 - lat.floor.p99) / 1000;
  row(`Desk to show: p50 / p99 / max, ms (${lat.bridge.n} changes${lat.bridge.missing ? `, ${lat.bridge.missing} late` : ''})`,
    ms(lat.bridge), `floor ${ms(lat.floor)}`, `p99 ${added < 0 ? '−' : '+'}${fix(Math.abs(added))} ms`, 'p99 added < 1 ms', yes(added < 1 && !lat.bridge.missing));
} else {
  row('Desk to show', 'error', lat?.error ?? '', '', '', '');
}

for (const [name, r] of Object.entries(results.idle ?? {})) {
  if (name === 'error') {
    row('Idle', 'error', r, '', '', '');
    continue;
  }
  row(`Idle ${r.seconds.toFixed(0)} s, ${name}: CPU % (stat / schedstat / perf), wake-ups/s (schedstat / perf)`,
    `${fix(r.cpuPctStat, 3)} / ${fix(r.cpuPctSched, 4)} / ${r.perfTaskClockMs == null ? 'n/a' : fix((100 * r.perfTaskClockMs) / 1000 / r.seconds, 4)} %, `
      + `${fix(r.wakeupsPerSec, 2)} / ${r.perfCtxPerSec == null ? 'n/a' : fix(r.perfCtxPerSec, 2)}`,
    `${r.threads} threads`, '', name === 'no DMX' ? '< 0.05 %, ≈ 1/s (the tick)' : '< 0.05 %',
    yes(r.cpuPctSched < 0.05 && (name !== 'no DMX' || r.wakeupsPerSec < 1.5)));
}

const mem = results.memory;
if (mem?.memStart) {
  const m = (x) => `${mb(x.rss)} (${mb(x.anon)})`;
  const flat = mem.memRequests.anon - mem.memStart.anon < 512;
  row(`Resident memory, MB, RSS (anonymous): after start → ${int(mem.sent)} datagrams → ${int(mem.requestsOk)} panel requests`,
    `${m(mem.memStart)} → ${m(mem.memDatagrams)} → ${m(mem.memRequests)}`, `PSS ${mb(mem.memStart.pss)} at start`, '',
    '< 8 MB and flat', `RSS ${yes(mem.memRequests.rss < 8192)}, flat ${yes(flat)}`);
} else {
  row('Resident memory', 'error', mem?.error ?? '', '', '', '');
}

const pn = results.panel;
if (pn?.bridge) {
  for (const c of [1, 16]) {
    const b = pn.bridge[c];
    const f = pn.floor[c];
    row(`Panel GET /api/state, ${c} connection${c > 1 ? 's' : ''}, with ${int(pn.datagramRate)} datagrams/s: req/s, p99 ms`,
      `${int(b.rps)}, ${fix(b.p99Ms)}${b.non2xx ? ` (${b.non2xx} non-2xx)` : ''}`, `floor ${int(f.rps)}, ${fix(f.p99Ms)}`,
      fix(b.rps / f.rps), '', '');
  }
} else {
  row('Panel', 'error', pn?.error ?? '', '', '', '');
}

const su = results.startup;
if (su?.first) {
  row('Start-up, exec → panel accepts: median / max, ms', `${fix(su.first.medianMs, 1)} / ${fix(su.first.maxMs, 1)}`,
    `floor ${fix(su.floor.medianMs, 1)} / ${fix(su.floor.maxMs, 1)}`, '', '< 30 ms native', yes(su.first.maxMs < 30));
  row('Second start, exec → exit (hand-over): median / max, ms', `${fix(su.second.medianMs, 1)} / ${fix(su.second.maxMs, 1)}`,
    `exit status ${su.secondExitCodes.join(', ')}; first bridge ${su.firstSurvived ? 'still serving' : 'gone'}`, '', '', '');
} else {
  row('Start-up', 'error', su?.error ?? '', '', '', '');
}

const sz = results.sizes;
const bytes = (x) => (x == null ? 'not built' : `${(x / 2 ** 20).toFixed(2)} MB (${int(x)} B)`);
row('Size, TavrinsLightPont.exe', bytes(sz.bridgeExe), `native ${bytes(sz.nativeBridge)}`, '', '', '');
row('Size, installer.exe', bytes(sz.installerExe), '', '', '< 4 MB', sz.installerExe == null ? '—' : yes(sz.installerExe < 4 * 2 ** 20));

const date = results.date.slice(0, 10);
const machineLine = `${machine.cpu}, ${machine.cpus} CPUs, ${machine.memGiB} GiB, Linux ${machine.kernel}, load average at start ${machine.load}; `
  + `g++ ${machine.gcc}, node ${machine.node}, olad ${machine.olad}, npm sacn ${machine.sacn}, dmxnet ${machine.dmxnet}, wrk ${machine.wrk}`;
const command = process.env.PONT_BENCH_COMMAND || `node bench/run.mjs ${argv.join(' ')}`.trim();
const table = [
  `Run of ${date} (${results.date}), ${results.seconds.toFixed(0)} s${quick ? ', quick' : ''}: \`${command}\``,
  '',
  `Machine: ${machineLine}.`,
  '',
  '| Figure | Bridge | Reference (same run) | Ratio | Goal | Met |',
  '| --- | --- | --- | --- | --- | --- |',
  ...rows,
  '',
].join('\n');
process.stdout.write(table);

const method = `
## How the figures are taken

- Everything runs in network namespaces of this run (loopback, and a veth pair that never leaves the
  namespace because olad refuses loopback), one per program under test, so the fixed ports never meet
  another program. A bridge of this run has its own settings folder and an \`xdg-open\` that does nothing.
- The program under test runs on CPU ${rxCpu} alone; load generators run on other CPUs. Programs that
  keep their CPU busy (receivers, panel servers, wrk, the sender) run at nice -20, those that mostly
  wait (latency, start-up) at a real-time priority, so that the other tenants of a shared machine do
  not decide the figures. The same holds for the bridge and for its reference.
- Receive: \`bench_blast\` sends 512-slot ArtDmx or E1.31 datagrams with \`sendmmsg\` from ${senderCpus.length} threads,
  1 in ${mix.every} for the configured universe (whose values change every time, so each is a new frame)
  and the rest for ${mix.others} other universes, to the bridge's unicast address. The rate steps up;
  a step is 0.4 s, and counts as clean if one of three tries loses nothing. The loss-free rate is the
  highest clean step (refined by two halvings); "≥" means the sender could not go faster. The
  capacity is the best of three one-second floods. The floor (\`bench_floor_rx\`) opens its socket with
  the bridge's options and only reads and counts. The bridge's count is \`artnet\` / \`sacn\` of
  GET /api/state, the floor's its own; olad's is ola_uni_stats over its RPC, npm \`sacn\` and
  \`dmxnet\` count the packets they hand to their user: these three count the configured universe
  only, so their capacity is that count × ${mix.every}. What-if rows run the floor with a larger
  receive buffer, or reading with \`recvmmsg\`: what a change of the bridge's receive loop would buy.
- Desk to show: \`bench_show\` sends a changed ArtDmx and stamps the arrival of the POST that carries
  its values on a loopback show server (same clock). Changes go out in the quiet part of each second,
  after the bridge's heartbeat and 170 ms apart, so that neither the heartbeat nor the 125 ms pause
  after each post is measured. The floor (\`bench_relay\`: UDP read, JSON body, POST on a kept-alive
  connection) gets its change halfway between two of the bridge's.
- Idle: CPU time from /proc/PID/stat (10 ms ticks) and per-thread schedstat, wake-ups as the number
  of times a thread was put on a CPU (schedstat) and as perf stat's context switches.
- Memory: RSS, and in brackets the anonymous part (heap and stacks): the rest is shared-library pages.
- Panel: wrk with 1 and 16 kept-alive connections while 20,000 datagrams/s arrive; the floor is a
  minimal thread-per-connection HTTP responder with a body of the state document's size.
- Start-up: \`bench_startup\` forks and execs the program and polls 127.0.0.1:6460 every 0.1 ms; the
  floor is a program that only listens there. The second start is timed until it exits.
- Sizes: the Windows Release build (mingw-w64, stripped).
`;
if (writeTo) writeFileSync(writeTo, `# Benchmark results\n\n${table}${method}`);
