// Idle cost and resident memory.
import path from 'node:path';
import {
  bridgeEnv, bridgeExe, bridgeState, clockTick, ctxSwitches, memKiB, namespace, pinned, procCpuTicks, highPriority,
  root, schedTotals, sleep, start, tool, waitFor,
} from './lib.mjs';
import { wineReceiver } from './throughput.mjs';

const int = (x) => Math.round(x).toLocaleString('en-US');

async function bridgeIn(ns, { cpu = null, high = false } = {}) {
  const show = ns.start(tool('show'), ['--serve-only', '--seconds', '900', '--port', '18080']);
  const b = ns.start(...pinned(cpu, bridgeExe, [], { high }), { env: bridgeEnv({ server: 'http://127.0.0.1:18080' }) });
  await waitFor(() => bridgeState(ns), { timeout: 10000, interval: 20, what: 'the bridge to start' })
    .catch((e) => { throw new Error(`${e.message}: ${b.stderr}`); });
  return { b, show };
}

function sample(pid) {
  return { ticks: procCpuTicks(pid), sched: schedTotals(pid), ctx: ctxSwitches(pid), mem: memKiB(pid) };
}

function perfFigures(text) {
  // perf stat -x, lines: value,unit,event,...
  const out = {};
  for (const l of text.split('\n')) {
    const f = l.split(',');
    if (f.length < 3 || f[0] === '' || Number.isNaN(Number(f[0]))) continue;
    out[f[2]] = Number(f[0]);
  }
  return out;
}

// Bridges side by side, each in a namespace of its own, for `seconds`: one configured that never
// hears DMX (its uplink only wakes on its tick); one that got a single frame and so posts it again
// every second to its loopback show server (the heartbeat); one with the panel page open in a real
// headless Chromium, which polls the panel once a second (as after every start, when the bridge
// opens its page); and, with `wineExe`, the .exe under Wine that never hears DMX (the figures of
// its process, and beside them its wineserver's, which Wine needs for every wait).
export async function idle({ seconds = 60, log, wineExe = null }) {
  const cases = [];
  const names = ['no DMX', 'heartbeat', 'page open'];
  try {
    for (const name of names) {
      const ns = await namespace();
      const c = { name, ns, ...(await bridgeIn(ns)) };
      cases.push(c);
      if (name === 'heartbeat') {
        await ns.run(tool('blast'), ['--proto', 'artnet', '--to', '127.0.0.1', '--count', '1', '--every', '1']);
      }
      if (name === 'page open') {
        c.page = ns.start(process.execPath, [path.join(root, 'bench', 'page.mjs')], { stdin: 'pipe' });
        const ready = await c.page.nextLine(60000);
        if (!ready) throw new Error(`the page did not open: ${c.page.stderr}`);
      }
    }
    if (wineExe) {
      try {
        const w = await wineReceiver(wineExe, null);
        cases.push({ name: 'Wine, no DMX', ns: w.ns, b: { pid: w.pid, stop: () => w.close() }, wine: w, show: { stop: async () => {} } });
      } catch (e) {
        log(`wine idle: ${e.stack || e}`);
      }
    }
    await sleep(1500); // past the delayed browser open and the first post
    for (const c of cases) {
      c.before = sample(c.b.pid);
      if (c.wine) c.serverBefore = sample(c.wine.wineserver);
      if (c.page) c.requestsBefore = await pageRequests(c.page);
      c.perf = start('perf', ['stat', '-x', ',', '-e', 'task-clock,context-switches,cpu-migrations,page-faults',
        '-p', String(c.b.pid), '--', 'sleep', String(seconds)]);
    }
    const t0 = Date.now();
    await Promise.all(cases.map((c) => c.perf.exited));
    const elapsed = Math.max(seconds, (Date.now() - t0) / 1000);
    const out = {};
    for (const c of cases) {
      const after = sample(c.b.pid);
      const perf = perfFigures(c.perf.stderr);
      const r = figures(c.before, after, elapsed);
      out[c.name] = {
        ...r,
        perfTaskClockMs: perf['task-clock'] ?? null,
        perfCtxPerSec: perf['context-switches'] != null ? perf['context-switches'] / seconds : null,
      };
      if (c.page) {
        const after = await pageRequests(c.page);
        out[c.name].polls = after.polls - c.requestsBefore.polls;
        out[c.name].requests = after.requests - c.requestsBefore.requests;
      }
      if (c.wine) out[c.name].wineserver = figures(c.serverBefore, sample(c.wine.wineserver), elapsed);
      log(`idle ${c.name}: ${JSON.stringify(out[c.name])}`);
    }
    return out;
  } finally {
    for (const c of cases) {
      if (c.page) {
        c.page.child.stdin.end();
        await Promise.race([c.page.exited, sleep(5000)]);
        await c.page.stop();
      }
      await c.b.stop();
      await c.show.stop();
      await c.ns.close();
    }
  }
}

function figures(before, after, elapsed) {
  return {
    seconds: elapsed,
    threads: after.sched.threads,
    cpuPctStat: (100 * (after.ticks - before.ticks)) / clockTick / elapsed,
    cpuPctSched: (100 * (after.sched.ns - before.sched.ns)) / 1e9 / elapsed,
    wakeupsPerSec: (after.sched.runs - before.sched.runs) / elapsed,
    ctxPerSec: ((after.ctx.voluntary + after.ctx.involuntary) - (before.ctx.voluntary + before.ctx.involuntary)) / elapsed,
    memStart: before.mem,
    memEnd: after.mem,
  };
}

async function pageRequests(p) {
  p.send('q\n');
  const l = await p.nextLine(5000);
  return l ? JSON.parse(l) : { polls: NaN, requests: NaN };
}

// Resident memory after start, after `datagrams` datagrams, and after `requests` panel requests.
export async function memory({ cpu, senderCpus, datagrams = 10000000, requests = 10000, log }) {
  const ns = await namespace();
  const { b, show } = await bridgeIn(ns, { cpu, high: true });
  try {
    await sleep(1000);
    const memStart = memKiB(b.pid);
    const s = await ns.run(...highPriority(tool('blast'), ['--proto', 'artnet', '--to', '127.0.0.1',
      '--rate', '0', '--count', String(datagrams), '--max-ms', '60000', '--threads', String(senderCpus.length),
      '--cpus', senderCpus.join(','), '--batch', '64']), { timeoutMs: 90000 });
    if (!s.out) throw new Error(`the sender printed no figures (exit ${s.code}): ${s.err}`);
    const sent = JSON.parse(s.out);
    await sleep(500);
    const st = await bridgeState(ns);
    const memDatagrams = memKiB(b.pid);
    const g = await ns.run(...pinned(senderCpus[0], tool('get'), ['--port', '6460', '--path', '/api/state',
      '--requests', String(requests), '--fresh-every', '10']), { timeoutMs: 120000 });
    // The client prints its figures once every request is answered; killed at the time-out, it prints none.
    if (!g.out) throw new Error(`the ${int(requests)} panel requests did not finish within 120 s (exit ${g.code})`);
    const got = JSON.parse(g.out);
    await sleep(500);
    const memRequests = memKiB(b.pid);
    const out = { memStart, memDatagrams, memRequests, sent: sent.sent, counted: st?.artnet ?? null, requestsOk: got.ok,
      requestsFailed: got.failed };
    log(`memory: ${JSON.stringify(out)}`);
    return out;
  } finally {
    await b.stop();
    await show.stop();
    await ns.close();
  }
}
