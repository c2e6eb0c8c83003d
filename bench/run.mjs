// The benchmark run: every figure, each beside its reference measured in the same run, printed as
// one Markdown table. Figures, not verdicts: nothing here fails on a number.
// Usage (as root, after bench/run.sh has built build/bench): node bench/run.mjs [--quick] [--write FILE]
// [--no-wine] [--note TEXT]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, memory } from './idle.mjs';
import { latency } from './latency.mjs';
import { wineTemplate } from '../tests/blackbox/lib/bridge.mjs';
import { buildDir, root } from './lib.mjs';
import { panel } from './panel.mjs';
import { startup } from './startup.mjs';
import { mix, stockRmemMax, throughput } from './throughput.mjs';

const argv = process.argv.slice(2);
// --table FILE: no measuring; the table of a run's saved figures (its results.json), rendered again.
const tableFrom = argv.includes('--table') ? argv[argv.indexOf('--table') + 1] : null;
const saved = tableFrom ? JSON.parse(readFileSync(tableFrom, 'utf8')) : null;
const quick = saved ? saved.quick : argv.includes('--quick');
const writeTo = argv.includes('--write') ? argv[argv.indexOf('--write') + 1] : null;
const note = argv.includes('--note') ? argv[argv.indexOf('--note') + 1] : null;
const windowsBuild = path.resolve(root, process.env.PONT_BENCH_BUILD_WINDOWS || 'build/bench-windows');

const t0 = Date.now();
const log = (s) => process.stderr.write(`[${((Date.now() - t0) / 1000).toFixed(1).padStart(6)} s] ${s}\n`);

// CPUs: the receiver under test on the last one, the sender's threads on the ones before it, then
// a helper CPU (show server, counters), wrk's and the Wine bridge's wineserver. With fewer CPUs they wrap around.
const n = os.cpus().length;
const cpu = (k) => ((n - 1 - k) % n + n) % n;
const rxCpu = cpu(0);
// Six sender threads: a receiver that reads with recvmmsg keeps up with four.
const senderCpus = [1, 2, 3, 4, 5, 6].map(cpu).filter((c, i, a) => c !== rxCpu && a.indexOf(c) === i);
const helperCpu = cpu(7);
const wrkCpus = [cpu(8), cpu(9)];

function sh(cmd, args) {
  try { return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(); } catch { return '?'; }
}
const pkgVersion = (p) => {
  try { return JSON.parse(readFileSync(path.join(root, 'node_modules', p, 'package.json'), 'utf8')).version; } catch { return '?'; }
};

const machine = saved?.machine ?? {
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
  wine: sh('wine', ['--version']),
  rmemMax: Number(readFileSync('/proc/sys/net/core/rmem_max', 'utf8')),
  rmemDefault: Number(readFileSync('/proc/sys/net/core/rmem_default', 'utf8')),
};

// ---- run ------------------------------------------------------------------------------------------

const wineCpus = `${rxCpu},${cpu(10)}`;
const command = saved?.command ?? process.env.PONT_BENCH_COMMAND ?? `node bench/run.mjs ${argv.join(' ')}`.trim();
const results = saved ?? { machine, date: new Date().toISOString(), quick, command };
if (!saved) {
  log(`machine: ${JSON.stringify(machine)}; receiver CPU ${rxCpu}, sender CPUs ${senderCpus}, helper ${helperCpu}, wrk ${wrkCpus}`);

  async function guarded(name, fn) {
    try {
      return await fn();
    } catch (e) {
      log(`${name}: ${e.stack || e}`);
      return { error: String(e.message || e) };
    }
  }

  // The Windows build, when it was built, also runs under Wine (in the run's namespaces).
  const wineExe = path.join(windowsBuild, 'bridge', 'TavrinsLightPont.exe');
  const withWine = existsSync(wineExe) && existsSync(path.join(wineTemplate, 'system.reg'))
    && !argv.includes('--no-wine') ? wineExe : null;

  // Idle and latency share their minute: the idle bridges do nothing, by definition.
  log('idle and latency');
  [results.idle, results.latency] = await Promise.all([
    guarded('idle', () => idle({ seconds: quick ? 10 : 60, log, wineExe: withWine })),
    guarded('latency', () => latency({ cpu: rxCpu, helperCpus: [helperCpu, wrkCpus[0]], changes: quick ? 40 : 250,
      faderSeconds: quick ? 5 : 20, log })),
  ]);
  log('throughput');
  results.throughput = await guarded('throughput', () => throughput({ rxCpu, senderCpus, helperCpu, log, quick,
    wineExe: withWine, wineCpus }));
  log('memory');
  results.memory = await guarded('memory', () => memory({ cpu: rxCpu, senderCpus, datagrams: quick ? 1000000 : 10000000,
    requests: 10000, log }));
  log('panel');
  results.panel = await guarded('panel', () => panel({ cpu: rxCpu, wrkCpus, senderCpu: senderCpus[0], seconds: quick ? 3 : 5, log }));
  log('startup');
  results.startup = await guarded('startup', () => startup({ cpus: [rxCpu, helperCpu], runs: 20, log }));
  results.loadEnd = os.loadavg().map((x) => x.toFixed(1)).join(' ');
  const size = (p) => (existsSync(p) ? statSync(p).size : null);
  results.sizes = {
    bridgeExe: size(path.join(windowsBuild, 'bridge', 'TavrinsLightPont.exe')),
    installerExe: size(path.join(windowsBuild, 'installer', 'installer.exe')),
    nativeBridge: size(path.join(buildDir, 'bridge', 'TavrinsLightPont')),
  };
  results.seconds = (Date.now() - t0) / 1000;
  writeFileSync(path.join(buildDir, 'results.json'), JSON.stringify(results, null, 2));
}

// ---- table ----------------------------------------------------------------------------------------

const int = (x) => (x == null || Number.isNaN(x) ? 'n/a' : Math.round(x).toLocaleString('en-US'));
const fix = (x, d = 2) => (x == null || Number.isNaN(x) ? 'n/a' : Number(x).toFixed(d));
const mb = (kib) => (kib == null || Number.isNaN(kib) ? 'n/a' : (kib / 1024).toFixed(1));
const yes = (ok) => (ok == null ? '—' : ok ? 'yes' : '**no**');
// A goal of several conditions, each [met, why not]: "yes", or "**no**" and every reason it was missed.
const why = (conditions) => {
  const missed = conditions.filter(([ok]) => !ok).map(([, reason]) => reason);
  return missed.length ? `**no**: ${missed.join('; ')}` : 'yes';
};
const rows = [];
const stepSecondsText = quick ? '1-s' : '3-s';
const row = (...cells) => rows.push(`| ${cells.join(' | ')} |`);

// A receive figure: its value, and whether it is only a lower bound ("≥": the receiver lost
// nothing at any step the sender reached) or only an upper bound ("<": it lost already at the
// lowest step, so its loss-free rate lies below that step's rate).
const lfFig = (x) => (x.bounded && x.lossFree === 0 && x.firstLoss
  ? { value: x.firstLoss.rate, upper: true } : { value: x.lossFree, lower: !x.bounded });
const capFig = (x) => ({ value: x.capacity });
const showFig = (f) => (f.lower ? `≥ ${int(f.value)}` : f.upper ? `< ${int(f.value)}` : int(f.value));
// Met only when the figures decide it. Where the true ratio may lie above the one computed (a lower
// bound on the left, an upper bound on the right) it can only prove a goal met; where it may lie
// below, only prove it missed; where it may lie on either side, it decides nothing.
function ratioMet(b, ref, goal) {
  const r = b.value / ref.value;
  if (!Number.isFinite(r) || ref.value <= 0) return { text: '—', r };
  const up = (b.lower ? 1 : 0) + (ref.upper ? 1 : 0);   // ways the true ratio can be higher
  const down = (b.upper ? 1 : 0) + (ref.lower ? 1 : 0); // ways it can be lower
  if (!up && !down) return { text: r >= goal ? 'yes' : `**no**: ratio ${fix(r)} < ${goal}`, r };
  if (up && !down) return { text: r >= goal ? 'yes' : '— (a bound only: the ratio may be higher)', r };
  if (down && !up) return { text: r < goal ? '**no**' : '— (a bound only: the ratio may be lower)', r };
  return { text: '— (bounds only)', r };
}
const lossNote = (x) => (x.firstLoss
  ? ` (first loss at ${int(x.firstLoss.rate)}/s: ${fix(x.firstLoss.lossPct, 1)} %, kernel dropped ${int(x.firstLoss.kernelDropped)})` : '');
const buffers = {};

const tp = results.throughput;
for (const proto of ['artnet', 'sacn']) {
  const label = proto === 'artnet' ? 'Art-Net' : 'sACN';
  const r = tp?.[proto];
  if (!r) {
    row(`${label} receive`, 'error', tp?.error ?? '', '', '', '');
    continue;
  }
  for (const [k, v] of Object.entries(r)) buffers[`${label} ${k}`] = v.buffers;
  const peers = ['olad', proto === 'artnet' ? 'dmxnet' : 'sacn'].filter((k) => r[k]);
  const best = (fig) => peers.map((k) => ({ k, f: fig(r[k]) })).sort((x, y) => y.f.value - x.f.value)[0];
  const pair = (what, fig, ref, refName, goal, goalText) => {
    const m = ratioMet(fig(r.bridge), fig(r[ref]), goal);
    row(`${label}: ${what}`, `${showFig(fig(r.bridge))}${fig === lfFig ? lossNote(r.bridge) : ''}`,
      `${refName} ${showFig(fig(r[ref]))}${fig === lfFig ? lossNote(r[ref]) : ''}`, fix(m.r), goalText, m.text);
  };
  pair(`loss-free rate, datagrams/s, ${stepSecondsText} steps (1 in ${mix.every} of the configured universe)`, lfFig, 'floor',
    'floor', 0.9, '≥ 0.9 × floor');
  pair(`capacity, datagrams counted/s (best ${stepSecondsText} flood)`, capFig, 'floor', 'floor', 0.9, '≥ 0.9 × floor');
  pair('loss-free rate beside a recvmmsg floor (32 per call, same options)', lfFig, 'floor recvmmsg', 'recvmmsg floor', 0.9,
    '≥ 0.9 × recvmmsg floor');
  pair('capacity beside a recvmmsg floor', capFig, 'floor recvmmsg', 'recvmmsg floor', 0.9, '≥ 0.9 × recvmmsg floor');
  for (const [what, fig] of [['loss-free rate', lfFig], [`capacity (configured universe × ${mix.every})`, capFig]]) {
    const top = best(fig);
    const m = ratioMet(fig(r.bridge), top.f, 5);
    row(`${label}: peers, ${what}`, showFig(fig(r.bridge)), peers.map((k) => `${k} ${showFig(fig(r[k]))}`).join(', '),
      `${fix(m.r, 1)} × ${top.k}`, '≥ 5 × best peer', m.text);
  }
  if (r['bridge 2 sources']) {
    for (const [what, fig] of [['loss-free rate', lfFig], ['capacity', capFig]]) {
      const m = ratioMet(fig(r['bridge 2 sources']), fig(r.bridge), 0.9);
      row(`${label}: ${what} with two desks merged on the configured universe`,
        `${showFig(fig(r['bridge 2 sources']))}${fig === lfFig ? lossNote(r['bridge 2 sources']) : ''}`,
        `one desk ${showFig(fig(r.bridge))}${fig === lfFig ? lossNote(r.bridge) : ''}`, fix(m.r), '≥ 0.9 × one desk', m.text);
    }
  }
  if (r['bridge stock']) {
    const stock = `${int(stockRmemMax)} B`;
    for (const [what, fig] of [['loss-free rate', lfFig], ['capacity', capFig]]) {
      const m = ratioMet(fig(r['bridge stock']), fig(r['floor stock']), 0.9);
      row(`${label}: ${what} at the stock limit (net.core.rmem_max ${stock}: buffer ${int(r['bridge stock'].buffers[0])} B)`,
        `${showFig(fig(r['bridge stock']))}${fig === lfFig ? lossNote(r['bridge stock']) : ''}`,
        `floor ${showFig(fig(r['floor stock']))}${fig === lfFig ? lossNote(r['floor stock']) : ''}`, fix(m.r), '≥ 0.9 × floor', m.text);
    }
  }
}
const wr = tp?.wine;
if (wr?.['bridge (Wine)']) {
  const w = wr['bridge (Wine)'];
  buffers['Art-Net bridge (Wine)'] = w.buffers;
  const desk = 64 * 44;
  row(`Wine figures: Art-Net loss-free rate, datagrams/s, .exe under Wine ${machine.wine}`, `${showFig(lfFig(w))}${lossNote(w)}`,
    `real desk traffic: 64 universes at 44 Hz = ${int(desk)}/s`, fix(w.lossFree / desk, 1), `> ${int(desk)}/s`,
    why([[w.lossFree > desk, `${showFig(lfFig(w))}/s`]]));
  row('Wine figures: Art-Net capacity, datagrams counted/s', int(w.capacity), `kernel queued ${int(w.kernelCapacity)}/s`, '', '', '');
  if (wr.memory) {
    const m = wr.memory;
    row(`Wine figures: resident memory, MB, RSS (anonymous): after start → after ${int(m.counted)} datagrams counted`,
      `${mb(m.memStart.rss)} (${mb(m.memStart.anon)}) → ${mb(m.memEnd.rss)} (${mb(m.memEnd.anon)})`,
      `PSS ${mb(m.memStart.pss)} at start`, '', '', '');
  }
} else if (wr?.error) {
  row('Wine figures: receive', 'error', wr.error, '', '', '');
}

const lat = results.latency;
if (lat?.bridge) {
  const ms = (x) => `${fix(x.p50 / 1000)} / ${fix(x.p99 / 1000)} / ${fix(x.max / 1000)}`;
  const added = (lat.bridge.p99 - lat.floor.p99) / 1000;
  row(`Desk to show, processing path (changes timed clear of the 125 ms pause and the heartbeat): p50 / p99 / max, ms (${lat.bridge.n} changes${lat.bridge.missing ? `, ${lat.bridge.missing} late` : ''})`,
    ms(lat.bridge), `floor ${ms(lat.floor)}`, `p99 ${added < 0 ? '−' : '+'}${fix(Math.abs(added))} ms`, 'p99 added < 1 ms',
    why([[added < 1, `p99 ${fix(added)} ms above the floor's`], [!lat.bridge.missing, `${lat.bridge.missing} changes late`]]));
  const f = lat.fader?.fader;
  if (f) {
    // A fader that never stops keeps the uplink in its pause: it posts once per 125 ms plus the post,
    // and a change waits for the next post, evenly spread over that period.
    const period = 125 + lat.bridge.p50 / 1000;
    const allow50 = period * 0.5 + lat.bridge.p50 / 1000;
    const allow99 = period * 0.99 + lat.bridge.p99 / 1000;
    row(`Desk to show, a fader moving at ${fix(lat.fader.hz, 0)} Hz: p50 / p99 / max, ms (${f.n} changes, ${lat.fader.posts} posts${f.missing ? `, ${f.missing} never shown` : ''})`,
      ms(f), `the pacing (125 ms pause after each post, 1 s heartbeat) allows ${fix(allow50, 1)} / ${fix(allow99, 1)}`, '',
      'within 2 ms of the pacing', why([[f.p50 / 1000 <= allow50 + 2, `p50 ${fix(f.p50 / 1000, 1)} ms`],
        [f.p99 / 1000 <= allow99 + 2, `p99 ${fix(f.p99 / 1000, 1)} ms`], [!f.missing, `${f.missing} changes never shown`]]));
  } else {
    row('Desk to show, a fader', 'error', lat.fader?.error ?? '', '', '', '');
  }
} else {
  row('Desk to show', 'error', lat?.error ?? '', '', '', '');
}

const idleBase = results.idle?.['no DMX'];
for (const [name, r] of Object.entries(results.idle ?? {})) {
  if (name === 'error') {
    row('Idle', 'error', r, '', '', '');
    continue;
  }
  const cpuCell = `${fix(r.cpuPctStat, 3)} / ${fix(r.cpuPctSched, 4)} / ${r.perfTaskClockMs == null ? 'n/a' : fix((100 * r.perfTaskClockMs) / 1000 / r.seconds, 4)} %, `
    + `${fix(r.wakeupsPerSec, 2)} / ${r.perfCtxPerSec == null ? 'n/a' : fix(r.perfCtxPerSec, 2)}`;
  const what = `Idle ${r.seconds.toFixed(0)} s, ${name}: CPU % (stat / schedstat / perf), wake-ups/s (schedstat / perf)`;
  if (name === 'page open') {
    // Figures saved before polls and requests were counted apart hold the requests in `polls`.
    const requests = r.requests ?? r.polls;
    const polls = r.requests == null ? null : r.polls;
    const per = polls ?? requests;
    const unit = polls == null ? 'request' : 'poll';
    const perSec = per / r.seconds;
    const wakeups = idleBase ? (r.wakeupsPerSec - idleBase.wakeupsPerSec) / perSec : NaN;
    const cpuMs = idleBase ? ((r.cpuPctSched - idleBase.cpuPctSched) * 10) / perSec : NaN; // ms of CPU
    const perPoll = polls == null ? (wakeups * requests) / r.seconds / (requests / r.seconds / 2) : wakeups;
    row(`${what}; headless Chromium, ${polls == null ? `${int(requests)} API requests (/api/state and /api/sources each second)`
      : `${int(polls)} polls (${int(requests)} API requests, ${fix(requests / polls, 1)} a poll)`}`, cpuCell,
      `${r.threads} threads; per ${unit}, beyond "no DMX": ${fix(wakeups, 1)} wake-ups, ${fix(cpuMs, 3)} ms CPU`, '',
      '< 0.05 %, ≤ 2 wake-ups per poll', why([[r.cpuPctSched < 0.05, `CPU ${fix(r.cpuPctSched, 4)} % ≥ 0.05 %`],
        [perPoll <= 2, `${fix(perPoll, 1)} wake-ups per poll > 2`]]));
  } else if (r.wineserver) {
    const ws = r.wineserver;
    row(`Wine figures: ${what.replace(`, ${name}`, ', .exe under Wine, no DMX')}`, cpuCell,
      `its wineserver: ${fix(ws.cpuPctSched, 4)} %, ${fix(ws.wakeupsPerSec, 2)} wake-ups/s; ${r.threads} threads`, '', '', '');
  } else {
    row(what, cpuCell, `${r.threads} threads`, '', name === 'no DMX' ? '< 0.05 %, ≈ 1/s (the tick)' : '< 0.05 %',
      why([[r.cpuPctSched < 0.05, `CPU ${fix(r.cpuPctSched, 4)} % ≥ 0.05 %`],
        [name !== 'no DMX' || r.wakeupsPerSec < 1.5, `${fix(r.wakeupsPerSec, 2)} wake-ups/s, not about 1`]]));
  }
}

const mem = results.memory;
if (mem?.memStart) {
  const m = (x) => `${mb(x.rss)} (${mb(x.anon)})`;
  const flat = mem.memRequests.anon - mem.memStart.anon < 512;
  row(`Resident memory, MB, RSS (anonymous): after start → ${int(mem.counted)} datagrams counted (of ${int(mem.sent)} sent) → ${int(mem.requestsOk)} panel requests`,
    `${m(mem.memStart)} → ${m(mem.memDatagrams)} → ${m(mem.memRequests)}`, `PSS ${mb(mem.memStart.pss)} at start`, '',
    '< 2 MB anonymous, flat', why([[mem.memRequests.anon < 2048, `${mb(mem.memRequests.anon)} MB anonymous ≥ 2 MB`],
      [flat, `anonymous memory grew ${mb(mem.memRequests.anon - mem.memStart.anon)} MB`],
      [!mem.requestsFailed, `${int(mem.requestsFailed)} requests failed`]]));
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
      fix(b.rps / f.rps), c === 1 ? '≥ 0.5 × floor' : '≥ 0.5 × floor, p99 < 1 ms',
      why([[b.rps / f.rps >= 0.5, `${fix(b.rps / f.rps)} × floor < 0.5`], [c === 1 || b.p99Ms < 1, `p99 ${fix(b.p99Ms)} ms ≥ 1 ms`],
        [!b.non2xx, `${int(b.non2xx)} answers not 2xx`]]));
  }
} else {
  row('Panel', 'error', pn?.error ?? '', '', '', '');
}

const su = results.startup;
if (su?.first) {
  row('Start-up, exec → panel accepts: median / max, ms', `${fix(su.first.medianMs, 1)} / ${fix(su.first.maxMs, 1)}`,
    `floor ${fix(su.floor.medianMs, 1)} / ${fix(su.floor.maxMs, 1)}`, '', '< 30 ms native',
    why([[su.first.maxMs < 30, `max ${fix(su.first.maxMs, 1)} ms`]]));
  row('Second start, exec → exit (hand-over): median / max, ms', `${fix(su.second.medianMs, 1)} / ${fix(su.second.maxMs, 1)}`,
    `exit status ${su.secondExitCodes.join(', ')}; first bridge ${su.firstSurvived ? 'still serving' : 'gone'}`, '', '', '');
} else {
  row('Start-up', 'error', su?.error ?? '', '', '', '');
}

const sz = results.sizes;
const bytes = (x) => (x == null ? 'not built' : `${(x / 2 ** 20).toFixed(2)} MB (${int(x)} B)`);
row('Size, TavrinsLightPont.exe', bytes(sz.bridgeExe), `native ${bytes(sz.nativeBridge)}`, '', '', '');
row('Size, installer.exe', bytes(sz.installerExe), '', '', '< 4 MB', sz.installerExe == null ? '—'
  : why([[sz.installerExe < 4 * 2 ** 20, `${bytes(sz.installerExe)}`]]));

const date = results.date.slice(0, 10);
const machineLine = `${machine.cpu}, ${machine.cpus} CPUs, ${machine.memGiB} GiB, Linux ${machine.kernel}, load average at start ${machine.load}; `
  + `g++ ${machine.gcc}, node ${machine.node}, olad ${machine.olad}, npm sacn ${machine.sacn}, dmxnet ${machine.dmxnet}, wrk ${machine.wrk}, ${machine.wine}; `
  + `net.core.rmem_max ${int(machine.rmemMax)} B (rmem_default ${int(machine.rmemDefault)} B); load average at the end ${results.loadEnd}`;
const bufferLine = Object.entries(buffers).map(([k, v]) => `${k} ${v.length ? v.map(int).join(' + ') : '?'}`).join('; ');
const table = [
  `Run of ${date} (${results.date}), ${results.seconds.toFixed(0)} s${quick ? ', quick' : ''}: \`${command}\``
    + (saved ? ` (this table rendered again from that run's figures: \`node bench/run.mjs --table ${tableFrom}\`)` : ''),
  '',
  ...(note ? [`While it ran: ${note}`, ''] : []),
  `Machine: ${machineLine}.`,
  '',
  `Receive buffers granted (bytes, the kernel's figure from ss, which is twice the request as capped by net.core.rmem_max): ${bufferLine}.`,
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
  and the rest for ${mix.others} other universes, to the receiver's unicast address. The rate steps up in
  sustained steps of ${stepSecondsText.replace('-s', ' s')}. Loss is judged from both sides: the namespace's own UDP counters
  (/proc/net/snmp: InDatagrams, RcvbufErrors, InErrors) and the receiver's own count; a step is clean
  when the kernel dropped nothing and the receiver counted every datagram sent. A step with loss is
  tried again once before it counts; a step where the sender fell below 0.9 of the rate is sent again
  (up to three times) and never ends a climb. The first lossy step ends it; two halvings refine the
  figure. "≥" marks a receiver that lost nothing at any step the sender reached: a lower bound only.
  "Met" is left open ("—") where a lower bound cannot decide the goal. The capacity is the best of
  ${quick ? 'one' : 'two'} ${stepSecondsText.replace('-s', '-second')} floods as fast as the sender goes. The floor (\`bench_floor_rx\`) opens its socket with
  the bridge's options (the 4 MB receive buffer request included) and only reads and counts; the
  recvmmsg floor reads up to 32 datagrams per call, with the same options. The bridge's count is
  \`artnet\` / \`sacn\` of GET /api/state, the floor's its own; olad's is ola_uni_stats over its RPC,
  npm \`sacn\` and \`dmxnet\` count the packets they hand to their user: these three count the
  configured universe only, so their capacity is that count × ${mix.every}.
- Receive buffers: the table states this machine's net.core.rmem_max and what each receiver got. A
  network namespace cannot lower that limit (it reads the host's), so the stock rows run the bridge
  and the floor with \`bench_rcvbuf_cap.so\` preloaded, which asks for at most ${stockRmemMax} bytes, as stock
  Linux caps a request: the kernel then grants what it grants on a stock system.
- Wine figures: the Windows Release .exe under ${machine.wine} in a prefix copied from the tests' template,
  its wineserver in the same namespace, both on CPUs ${wineCpus} at nice -20; Art-Net only, with its
  own rates. Wine's socket path, not the bridge, sets these figures; they are there so that a
  regression of the Windows receive path shows. Idle: the .exe's figures, and its wineserver's beside.
- Desk to show, processing path: \`bench_show\` sends a changed ArtDmx and stamps the arrival of the POST that carries
  its values on a loopback show server (same clock). Changes go out in the quiet part of each second,
  after the bridge's heartbeat and 170 ms apart, so that neither the heartbeat nor the 125 ms pause
  after each post is measured. The floor (\`bench_relay\`: UDP read, JSON body, POST on a kept-alive
  connection) gets its change halfway between two of the bridge's.
- Desk to show, a fader: a change every 1/44 s for ${quick ? 5 : 20} s; each change's delay runs to the first POST that
  carries it or a later one. A fader that never stops keeps the uplink in its pause after each post,
  so a change waits for the next post, evenly spread over 125 ms plus the post: what the pacing
  allows is half (p50) and 0.99 (p99) of that period, plus the processing path.
- Idle: CPU time from /proc/PID/stat (10 ms ticks) and per-thread schedstat, wake-ups as the number
  of times a thread was put on a CPU (schedstat) and as perf stat's context switches. "Page open":
  the panel page loaded in a real headless Chromium (playwright-core, the system's chromium), which
  polls the panel once a second; its cost per poll is what it adds to the "no DMX" bridge.
- Memory: RSS, and in brackets the anonymous part (heap and stacks): the rest is shared-library pages.
  The datagrams are those the bridge counted (a flood as fast as the sender goes, so fewer than sent).
- Panel: wrk with 1 and 16 kept-alive connections while 20,000 datagrams/s arrive; the floor is a
  minimal thread-per-connection HTTP responder with a body of the state document's size.
- Start-up: \`bench_startup\` forks and execs the program and polls 127.0.0.1:6460 every 0.1 ms; the
  floor is a program that only listens there. The second start is timed until it exits.
- Sizes: the Windows Release build (mingw-w64, stripped).
`;
if (writeTo) {
  writeFileSync(writeTo, `# Benchmark results\n\n${table}${method}`);
  // The run's raw figures beside the table (bench/RESULTS.json beside bench/RESULTS.md), from which
  // --table renders it again.
  if (!saved) writeFileSync(writeTo.replace(/(\.md)?$/, '.json'), JSON.stringify(results, null, 2));
}
